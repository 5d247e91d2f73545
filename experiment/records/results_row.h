#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/design/plan.h"
#include "experiment/design/trial_order.h"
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

    // The method's columns, after `withdrawn` (experiment/method.h). A
    // rating row has method "rating", presentation 1 and the rest blank;
    // a row of another method leaves rating, wording and score blank (0,
    // "", 0 here) and carries the presented comparison length in the
    // comp-length text.
    std::string method{"rating"};
    std::int32_t presentation = 1; // 1.. within the trial
    std::int32_t series = 0;       // limits, adjustment: the repeat; staircase: the track (1, 2); 0 blank
    std::string direction;         // "ascending", "descending" or ""
    std::int32_t startLength = 0;  // px; 0 blank
    std::string answer;            // experiment/method.h's AnswerName; "" for a rating
    std::int32_t changes = 0;      // adjustment: the length changes
    bool reversal = false;         // staircase: the answer reversed the track
    std::int32_t step = 0;         // staircase: the step to this length; limits: the series' step; 0 blank

    // Filled by the reader: the kind's index and the texts' values.
    std::int32_t kindIndex = 0;
    ParameterValues values{};
};

// What a cell that does not read back is not, as a noun in each language
// ("a seed"), for the reader's message.
struct CellFault {
    std::string japanese;
    std::string english;
};

// One column of a results file: its name, how a row's cell is written, and
// how a cell is checked and read back into a row. The one table of them,
// ResultColumnTable(), makes the header, the writer (FormatResultRow, and so
// the journal and the ratings table) and the reader (ReadResults); a column
// is added or changed there only.
struct ResultColumn {
    std::string name;
    std::size_t parameter = 0; // a parameter's column: which of Parameters
    // The cell's text is often the previous row's (the participant, a
    // condition's texts): a reader may take a cell equal to the one it read
    // in this column before as read, leaving the row's field as it is.
    bool repeats = false;
    // Appends the row's cell to the line, quoted as RFC 4180 needs.
    void (*write)(std::string& line, const ResultRow& row, std::size_t parameter);
    // Checks the cell and stores it in the row; what the cell is not when it
    // is not what the column holds. Columns are read in order, so a cell may
    // be checked against the cells before it (the wording against the
    // rating).
    std::optional<CellFault> (*read)(std::string_view cell, ResultRow& row, std::size_t parameter);
};

// The columns in order: participant, plan, seed, trial, block, plan-line,
// label, kind, the twelve parameter names, comparison-side, rating, wording,
// score, rt-ms, time, main-length-deg, comp-length-deg, withdrawn, method,
// presentation, series, direction, start-length, answer, changes, reversal,
// step.
//
// A file written before the method's columns (its header ends at
// `withdrawn`, the first RatingOnlyColumns columns) still reads: every row
// is a rating.
const std::vector<ResultColumn>& ResultColumnTable();
inline constexpr std::size_t RatingOnlyColumns = 8 + 12 + 9;

// The header of a results file: the columns' names, in order.
const std::vector<std::string>& ResultColumns();

// The row as one CSV line ending in CRLF, cells quoted as RFC 4180 needs;
// the degrees with four decimals.
std::string FormatResultRow(const ResultRow& row);

// The header line, after the UTF-8 byte-order mark that lets a spreadsheet
// on a Japanese system read the file as UTF-8.
std::string ResultsFileHeader();

} // namespace mlstim
