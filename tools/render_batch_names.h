#pragma once

#include <cstddef>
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
};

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
// with "-comparison" before the extension. In the pattern, {COLUMN} stands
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
