#include "experiment/results_reader.h"

namespace mlstim {

ResultsError::ResultsError(std::string file, std::int64_t line, std::string detail)
    : Error(file + ": " + detail), m_file(std::move(file)), m_line(line), m_detail(std::move(detail))
{
}
ResultsSummary ReadResults(const std::string& path, const std::function<void(const ResultRow&, std::int64_t)>&) { throw ResultsError(path, 0, "not yet"); }
void EffectiveRatings::add(const ResultRow&, const std::string&, std::int64_t) {}
const ResultRow* EffectiveRatings::rating(std::int32_t) const { return nullptr; }
std::map<std::int32_t, ResultRow> EffectiveRatings::ratings() const { return {}; }
std::size_t EffectiveRatings::count() const { return 0; }

} // namespace mlstim
