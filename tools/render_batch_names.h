#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/design/plan.h"
#include "stimulus/error.h"

namespace mlstim {

// One file of a batch: which row it draws, and which stimulus.
struct BatchFile {
    std::size_t row; // index into Plan::rows
    bool comparison; // the row's comparison rather than its test stimulus
    std::string name;
    // A method's comparison at a length the session shows (ShownComparisonLengths);
    // nothing for a rating row's, drawn at its comp-length.
    std::optional<std::int32_t> compLength = std::nullopt;
};

// The comparison lengths the session shows first on a row's trials, in
// order, without repeats: every comp-lengths value of constant stimuli, the
// starts of an adjustment (descending and ascending, or the start-length),
// of a limits series (max-length and min-length) and of a staircase's two
// tracks; nothing for a rating row, whose comparison is its comp-length.
// The method's own runs give them, so the pictures are the session's.
std::vector<std::int32_t> ShownComparisonLengths(const PlanRow& row);

// The name every row of the plan gets from that pattern is not usable:
// it leaves the output folder or another row has it too. The message names
// the plan file and line(s).
class BatchNameError : public Error {
public:
    using Error::Error;
};

// The manifest's name in the output folder, which no stimulus may take.
inline constexpr const char* ManifestName = "manifest.csv";

// The files of a batch in the order they are written: each row's test
// stimulus, then with withComparison its comparison, named by the pattern
// with "-comparison" before the extension; a method row's comparisons are
// one per length it shows (ShownComparisonLengths), each named with
// "-comparison-LENGTH" before the extension. In the pattern, {COLUMN} stands
// for a plan column's text (any of the twelve parameters as typed, `label`,
// `repeats`, and `kind` as its name: inward, outward, stacked, brentano or
// the number) and {line} for the row's line in the plan file.
//
// Raises UsageError for a pattern that names no known placeholder or has an
// unmatched brace, and BatchNameError for a name that is empty, holds a
// separator (/ or \) or a NUL, is "." or "..", is the manifest's name, or is
// given twice.
std::vector<BatchFile> NameBatchFiles(const Plan& plan, const std::string& pattern, bool withComparison);

} // namespace mlstim
