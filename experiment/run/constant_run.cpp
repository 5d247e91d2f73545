/*
 * Runs a trial that a single answer finishes; replay() checks the recorded row first, then goes
 * through answer() as a live answer does.
 */
#include "experiment/run/constant_run.h"

namespace mlstim {

PresentationRecord ConstantRun::answer(Answer answer)
{
    m_finished = true;
    PresentationRecord record;
    record.compLength = m_length;
    record.answer = answer;
    return record;
}

void ConstantRun::replay(const ResultRow& row)
{
    const Answer given = ReplayedAnswer(row, Method::Constant);
    if (m_finished)
        ReplayedPastTheEnd(row);
    CheckReplayed(row, 1, m_length);
    answer(given);
}

} // namespace mlstim
