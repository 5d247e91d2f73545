#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The analysis as a readable table, in the session's language: the sessions
// that are unfinished or have no sidecar, the conditions (pooled, then each
// participant), the successive-categories boundaries with how proportions
// of 0 and 1 are handled, every series' mean scores and the PSEs. Notes say
// what is missing and why. Count columns are as wide as their largest
// count.
std::string AnalysisTable(const Analysis& analysis, const std::vector<std::string>& files);

// The PSEs of the series along comp-length, pooled or of one participant,
// one short line each ("inward: PSE 135.9 px, illusion -14.1 px (-9.4 %)"),
// or a line saying there is none: for the session's closing screen.
std::vector<std::string> PseLines(const Analysis& analysis, const std::optional<std::string>& participant);

} // namespace mlstim
