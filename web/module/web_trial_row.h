#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stimulus/fields.h"

namespace mlstim::web {

// What a trial's results row holds besides the stimuli: the session's and
// the trial's values, as the jsPsych plugin has them.
struct TrialRowValues {
    std::string participant;
    std::string plan;          // the plan's file name
    std::uint64_t seed = 0;
    std::int32_t trial = 1;
    std::int32_t block = 1;
    std::int64_t planLine = 2;
    std::string label;
    std::string side = "right"; // "right" or "left"
    std::int32_t rating = 0;
    double rtMs = 0;
    std::string time;          // local ISO time, "2026-12-15T14:03:07+09:00"
    double pixelPitchMm = 0;
    double viewingDistanceCm = 0;
};

// The row mlstim-session would write for that trial: the line (without its
// CRLF) and each column's cell as a reader reads it back, in the columns'
// order.
struct TrialRow {
    std::string line;
    std::vector<std::string> cells;
};

// The row of a rating of the stimuli of these texts and kind. A text that is
// not an integer (a plan refuses it, even the comparison's, which the
// drawing reads as 0), a side other than right or left, a rating outside 1
// to 7 and a time that is not a local ISO time raise Error.
TrialRow MakeTrialRow(const FieldTexts& texts, std::int32_t kind, const TrialRowValues& values);

// A local ISO time given by the page, checked as the results reader checks it.
std::string CheckedTime(const std::string& time);

} // namespace mlstim::web
