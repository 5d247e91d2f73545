#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "experiment/plan.h"
#include "experiment/trial_order.h"
#include "stimulus/fields.h"

namespace mlstim {

// One row of a results file: one rating as it was given, or the withdrawal
// of one.
struct ResultRow {
    std::string participant;
    std::string plan;          // the plan's file name
    std::uint64_t seed = 0;
    std::int32_t trial = 0;    // 1..N in the session's sequence
    std::int32_t block = 0;
    std::int64_t planLine = 0; // the condition's line in the plan file
    std::string label;
    std::string kind;          // the kind's name ("inward"), or its number for one without a name
    FieldTexts texts;          // the twelve texts as the plan gives them
    Side comparisonSide = Side::Right;
    std::int32_t rating = 0;   // 1..7, see rating_scale.h
    std::string wording;       // the rating's Japanese wording
    std::int32_t score = 0;    // +3..-3
    std::int64_t rtMs = 0;     // from the stimuli shown to the key, milliseconds
    std::string time;          // local ISO 8601 with offset
    double mainLengthDeg = 0;  // the main line's length in degrees of visual angle
    double compLengthDeg = 0;  // the comparison's length, likewise
    // A withdrawal is a copy of the withdrawn rating's row with this set: it
    // cancels the latest earlier rating of the same trial not yet cancelled.
    // A reader that adds up rows can therefore subtract a withdrawal's copy
    // as it streams, without looking back.
    bool withdrawn = false;

    // Filled by the reader: the kind's index and the texts' values.
    std::int32_t kindIndex = 0;
    ParameterValues values{};
};

// The header of a results file, in order: participant, plan, seed, trial,
// block, plan-line, label, kind, the twelve parameter names, comparison-side,
// rating, wording, score, rt-ms, time, main-length-deg, comp-length-deg,
// withdrawn.
const std::vector<std::string>& ResultColumns();

// The row as one CSV line ending in CRLF, cells quoted as RFC 4180 needs;
// the degrees with four decimals.
std::string FormatResultRow(const ResultRow& row);

// The header line, after the UTF-8 byte-order mark that lets a spreadsheet
// on a Japanese system read the file as UTF-8.
std::string ResultsFileHeader();

} // namespace mlstim
