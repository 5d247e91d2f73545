#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/design/plan.h"
#include "stimulus/figure_layout.h"

namespace mlstim {

// One file of a batch as the manifest records it.
struct ManifestEntry {
    const PlanRow* row;
    bool comparison;
    std::string fileName;
    std::string sha256;
    // The first and last pixel of the main line's box (of the comparison's
    // bar for a comparison file); nothing for a kind that draws no figure.
    std::optional<OutlinePlacement> mainLine;
};

// The manifest as CSV (UTF-8 with a byte-order mark, RFC 4180, CRLF line
// ends, like the results file): a header, then one line per file with the
// plan line, the label, the stimulus (test or comparison), the kind as typed
// and its value, every parameter's text and converted value (NAME and
// NAME-value), the file's name and SHA-256, and the box as
// main-first-column, main-first-row, main-last-column, main-last-row.
std::string ManifestCsv(const std::vector<ManifestEntry>& entries);

} // namespace mlstim
