/*
 * Compares the rows of a session's journal with the sequence its sidecar recorded, and gives the
 * first fault found as a message, or nothing. The row test stands alone and keeps no state; the
 * class runs it on each row and, when the row passes, updates a tally for its trial. end() reads
 * that tally, so it is to be asked only after the last row. A mismatch is returned, not thrown,
 * and the caller decides what follows.
 */
#include "experiment/records/journal_check.h"

#include "language/language.h"

namespace mlstim {

std::optional<std::string> JournalRowMismatch(const SessionRecord& record, const ResultRow& row)
{
    if (row.participant != record.participant)
        return Say("参加者が " + row.participant + " で、" + record.participant + " ではありません",
                   "the participant is " + row.participant + ", not " + record.participant);
    if (row.plan != record.planFile)
        return Say("計画が " + row.plan + " で、" + record.planFile + " ではありません",
                   "the plan is " + row.plan + ", not " + record.planFile);
    if (row.seed != record.seed)
        return Say("シードが " + std::to_string(row.seed) + " で、" + std::to_string(record.seed) + " ではありません",
                   "the seed is " + std::to_string(row.seed) + ", not " + std::to_string(record.seed));
    const std::string trial = std::to_string(row.trial);
    // This must come before the lookup below, which indexes with trial - 1: with 24 trials
    // recorded, trial 1 reads entry 0 and trial 24 entry 23, while 0 or 25 is answered here.
    if (row.trial < 1 || row.trial > static_cast<std::int32_t>(record.trials.size()))
        return Say("試行 " + trial + " は 1～" + std::to_string(record.trials.size()) + " の外です",
                   "trial " + trial + " is not one of 1 to " + std::to_string(record.trials.size()));
    const SidecarTrial& shown = record.trials[static_cast<std::size_t>(row.trial - 1)];
    const std::string recordedLine = std::to_string(shown.planLine);
    if (row.planLine != shown.planLine)
        return Say("試行 " + trial + " が計画の " + std::to_string(row.planLine) + " 行目を示していますが、記録された順序では "
                       + recordedLine + " 行目です",
                   "trial " + trial + " shows the plan's line " + std::to_string(row.planLine)
                       + ", where the recorded sequence has line " + recordedLine);
    if (row.block != shown.block)
        return Say("試行 " + trial + " のブロックが " + std::to_string(row.block) + " で、記録では "
                       + std::to_string(shown.block) + " です",
                   "trial " + trial + " is in block " + std::to_string(row.block)
                       + ", where the recorded sequence has block " + std::to_string(shown.block));
    if (row.comparisonSide != shown.comparisonSide)
        return Say("試行 " + trial + " の比較刺激が " + std::string(SideName(row.comparisonSide)) + " 側で、記録では "
                       + std::string(SideName(shown.comparisonSide)) + " 側です",
                   "trial " + trial + " shows the comparison on the " + std::string(SideName(row.comparisonSide))
                       + ", where the recorded sequence has it on the " + std::string(SideName(shown.comparisonSide)));
    return std::nullopt;
}

// The record is kept by reference, so it must outlive the check. Its number of trials fixes the
// size of the tally.
JournalCheck::JournalCheck(const SessionRecord& record)
    : m_record(record)
    , m_done(record.trials.size(), 0)
{
}

std::optional<std::string> JournalCheck::row(const ResultRow& row)
{
    if (std::optional<std::string> mismatch = JournalRowMismatch(m_record, row))
        return mismatch;
    std::int32_t& done = m_done[static_cast<std::size_t>(row.trial - 1)];
    // A rating adds one and its withdrawal takes it away: rated, withdrawn, rated runs 1, 0, 1,
    // while ending on the withdrawal leaves 0 and the trial undone. Another method's trial stays
    // at 1 however many presentations it has.
    if (row.method != "rating")
        done = 1;
    else
        done += row.withdrawn ? -1 : 1;
    return std::nullopt;
}

std::optional<std::string> JournalCheck::end() const
{
    // A session that was broken off may lack ratings, so only a finished one is held to them.
    if (!m_record.finished)
        return std::nullopt;
    for (std::size_t i = 0; i < m_done.size(); ++i) {
        if (m_done[i] > 0)
            continue;
        const std::string trial = std::to_string(i + 1);
        const std::string count = std::to_string(m_done.size());
        return Say("記録ファイルはセッションが終了したとしていますが、全 " + count + " 試行のうち試行 " + trial
                       + " の評定がありません",
                   "the sidecar says the session finished, but trial " + trial + " of " + count
                       + " has no rating");
    }
    return std::nullopt;
}

} // namespace mlstim
