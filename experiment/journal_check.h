#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/plan.h"
#include "experiment/results_row.h"
#include "experiment/sidecar.h"
#include "experiment/trial_order.h"

namespace mlstim {

// What makes a row of a resumed session's journal foreign to the session
// its sidecar records (another participant, plan or seed; a trial outside
// the sequence, or shown with another plan line, block or comparison side
// than the recorded sequence gives it), or nothing when it belongs. The
// desktop session checks its journal file with it, the browser its stored
// journal text.
std::optional<std::string> JournalRowMismatch(const SessionRecord& record, const std::vector<Trial>& trials,
                                              const Plan& plan, const ResultRow& row);

} // namespace mlstim
