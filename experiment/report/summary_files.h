#pragma once

#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The summary files' columns of an illusion with its interval, in each unit:
// illusion-px, -ci-low, -ci-high, then percent, mm and deg likewise.
void AppendIllusionColumns(std::vector<std::string>& header);

// The summary files, tidy: one file per kind of row, each with its own
// header (column names stay in English whatever the language: scripts read
// them), UTF-8 with a byte-order mark and CRLF lines. A missing number is an
// empty cell. docs/summary-files.md lists every column.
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

} // namespace mlstim
