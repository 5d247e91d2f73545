#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/analysis.h"

namespace mlstim {

// A number for people: fixed decimals, or "-" when there is none (a missing
// or non-finite value is never printed as a number).
std::string FixedOrDash(std::optional<double> value, int decimals);

// The analysis as a readable table: the conditions (pooled, then each
// participant), the successive-categories boundaries with how proportions
// of 0 and 1 are handled, every series' mean scores and the PSEs. Notes say
// what is missing and why.
std::string AnalysisTable(const Analysis& analysis, const std::vector<std::string>& files);

// The PSEs of the series along comp-length, pooled or of one participant,
// one short line each ("inward: PSE 135.9 px, illusion -14.1 px (-9.4 %)"),
// or a line saying there is none: for the session's closing screen.
std::vector<std::string> PseLines(const Analysis& analysis, const std::optional<std::string>& participant);

// The same numbers as CSV (UTF-8 with a byte-order mark, CRLF lines): one
// row per condition (pooled and per participant), per series (pooled and per
// participant) and per category boundary. A missing number is an empty cell.
std::string AnalysisCsv(const Analysis& analysis);

// The parameters other than the kind in which the conditions differ:
// tables show these and name the rest once.
std::vector<std::size_t> VaryingParameters(const Analysis& analysis);

// The parameter's description without its notes on odd texts ("comparison
// length, pixels"), for titles.
std::string ParameterWords(const Parameter& parameter);

// "inward", or "inward fin-length=40" when other series along the same
// parameter of the same kind differ in fixed values: a series' name in
// legends and tables.
std::string SeriesName(const SeriesResult& series, const std::vector<SeriesResult>& figure);

} // namespace mlstim
