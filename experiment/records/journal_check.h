#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/records/results_row.h"
#include "experiment/records/sidecar.h"

namespace mlstim {

// What makes a row of a session's journal foreign to the session its
// sidecar records (another participant, plan or seed; a trial outside the
// sequence, or shown with another plan line, block or comparison side than
// the recorded sequence gives it), or nothing when it belongs. The recorded
// sequence names each trial's plan line, so no plan is needed: the
// analysis, which has none, checks a journal exactly as a resumed session
// does. The browser checks its stored journal text with it as well.
std::optional<std::string> JournalRowMismatch(const SessionRecord& record, const ResultRow& row);

// A journal checked against its sidecar row by row, in file order, as it
// is read once: each row must belong (JournalRowMismatch), and a sidecar
// that says the session finished must find every trial of its sequence
// completed by the rows, a rating trial with a standing rating, a trial of
// another method with its presentations. Whether a trial rated twice or a
// withdrawal of nothing is a fault is the trial rule's to say, which the
// reader applies as well.
class JournalCheck {
public:
    explicit JournalCheck(const SessionRecord& record);

    // The next row's mismatch, or nothing, after which the row counts.
    std::optional<std::string> row(const ResultRow& row);
    // After the last row: the fault of a sidecar that says finished while
    // a trial is not done, or nothing.
    std::optional<std::string> end() const;

private:
    const SessionRecord& m_record;
    // Per trial of the sequence: its standing ratings, or 1 once another
    // method has presented it.
    std::vector<std::int32_t> m_done;
};

} // namespace mlstim
