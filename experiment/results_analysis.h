#pragma once

#include <string>
#include <vector>

#include "experiment/analysis.h"

namespace mlstim {

// Adds one results file's ratings to the tally, streaming: a withdrawal
// takes its copy's rating off again. The sidecar beside the file (the same
// name ending in .json), when present, gives the session's pixel pitch and
// viewing distance. A torn last line and an unreadable sidecar are not
// faults: each adds a warning naming the file and is otherwise skipped.
// Raises ResultsError (file and line) for anything that is not a results
// file as the session writes it, a withdrawal that withdraws nothing
// included.
void TallyResultsFile(const std::string& path, RatingTally& tally, std::vector<std::string>& warnings);

} // namespace mlstim
