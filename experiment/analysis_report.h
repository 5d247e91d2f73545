#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/analysis.h"

namespace mlstim {

// A number for people: fixed decimals, or "-" when there is none (a missing
// or non-finite value is never printed as a number).
std::string FixedOrDash(std::optional<double> value, int decimals);

// A number for the summary files: ten significant digits, an empty cell
// when there is none, and exactly "0" for a value within 1e-9 of zero (so
// never "-0" nor "1.4e-14" left over from the arithmetic).
std::string CsvNumber(std::optional<double> value);

// A p value for the summary files: ten significant digits however small
// (a p of 2e-11 is no zero), an empty cell when there is none.
std::string CsvPValue(std::optional<double> p);

// The summary files' columns of an illusion with its interval, in each unit:
// illusion-px, -ci-low, -ci-high, then percent, mm and deg likewise.
void AppendIllusionColumns(std::vector<std::string>& header);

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

// The participant column's text for pooled rows in the summary files.
inline constexpr const char* PooledParticipant = "all";

// The summary files, tidy: one file per kind of row, each with its own
// header (column names stay in English whatever the language: scripts read
// them), UTF-8 with a byte-order mark and CRLF lines. A missing number is an
// empty cell. The README lists every column.
// - conditions.csv: one row per condition and participant (`all` pooled).
// - series.csv: one row per series along comp-length, participant (`all`
//   pooled) and PSE method (`interpolation`, `linear`).
// - boundaries.csv: one row per successive-categories boundary.
// - sessions.csv: one row per session read, unfinished ones flagged.
// - group.csv: one row per series along comp-length (`one-sample`) and one
//   for the paired comparison of two series (`paired`).
std::string ConditionsCsv(const Analysis& analysis);
std::string SeriesCsv(const Analysis& analysis);
std::string GroupCsv(const Analysis& analysis);
std::string BoundariesCsv(const Analysis& analysis);
std::string SessionsCsv(const Analysis& analysis);

struct SummaryFile {
    const char* name = nullptr;
    std::string text;
};
std::vector<SummaryFile> SummaryFiles(const Analysis& analysis);

// The printed table and the summary files, made side by side: neither
// waits on the other, only on the analysis.
struct AnalysisTexts {
    std::string table;
    std::vector<SummaryFile> summaries;
};
AnalysisTexts TableAndSummaryFiles(const Analysis& analysis, const std::vector<std::string>& files);

// The group's results in words, as a lab report states them, one sentence
// per series ("outward: the illusion was +15.2 px, 95 % CI [11.0, 19.4],
// t(23) = 7.4, p < .001, dz = 1.5 ...") and one for the comparison, or why
// there is none.
std::vector<std::string> GroupSentences(const Analysis& analysis);

// A p value as reports write it: "p < .001", or "p = .034"; PValueCell
// without the "p" for a table's column of them: "< .001", ".034".
std::string PValueText(double p);
std::string PValueCell(double p);

// A pooled series' name among the series along comp-length.
std::string GroupSeriesName(const Analysis& analysis, const GroupSeries& group);

// The parameters other than the kind in which the conditions differ:
// tables show these and name the rest once.
std::vector<std::size_t> VaryingParameters(const Analysis& analysis);

// The parameter in words, for titles: its window caption in Japanese, its
// description without the notes on odd texts ("comparison length, pixels")
// in English.
std::string ParameterWords(const Parameter& parameter);

// "inward", or "inward fin-length=40" when other series along the same
// parameter of the same kind differ in fixed values: a series' name in
// legends and tables.
std::string SeriesName(const SeriesResult& series, const std::vector<SeriesResult>& figure);

} // namespace mlstim
