#include "experiment/results_row.h"

namespace mlstim {

const std::vector<std::string>& ResultColumns() { static const std::vector<std::string> columns; return columns; }
std::string FormatResultRow(const ResultRow&) { return {}; }
std::string ResultsFileHeader() { return {}; }

} // namespace mlstim
