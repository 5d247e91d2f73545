#include "experiment/plan.h"

namespace mlstim {

PlanError::PlanError(std::string file, std::int64_t line, std::string column, std::string detail)
    : Error(file + ": " + detail), m_file(std::move(file)), m_line(line), m_column(std::move(column)), m_detail(std::move(detail))
{
}
std::size_t ParameterIndex(const Parameter& parameter) { return static_cast<std::size_t>(&parameter - Parameters.data()); }
const Parameter* ConvertParameters(const FieldTexts&, ParameterValues&) { return nullptr; }
std::int64_t Plan::trialCount() const { return 0; }
Plan ReadPlan(const std::string& path) { throw PlanError(path, 0, {}, "not yet"); }
Plan ParsePlan(std::string_view, const std::string& path) { throw PlanError(path, 0, {}, "not yet"); }
std::string FileNameOf(std::string_view path) { return std::string(path); }
std::string FileStemOf(std::string_view path) { return std::string(path); }

} // namespace mlstim
