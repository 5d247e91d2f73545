#pragma once

#include <string>
#include <vector>

namespace mlstim {

// Runs mlstim-analyze (program) on the sessions' tables of the results
// folder, as they stand, into a fresh folder RESULTS/analysis/STAMP, in the
// current language, and returns STAMP. One analysis runs at a time; the
// next waits. Raises Error with the program's own message when it fails.
std::string RunAnalysis(const std::string& program, const std::string& resultsDir, const std::vector<std::string>& tables);

} // namespace mlstim
