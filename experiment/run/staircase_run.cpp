/*
 * Runs the two tracks of a staircase trial, where a live answer and a replayed row go through the
 * same move(), so a resumed trial reaches the state the live one had. move() first copies the
 * presentation just judged into the record, then advances the track and picks the next one.
 */
#include "experiment/run/staircase_run.h"

#include <algorithm>

namespace mlstim {

namespace {

// The move an answer makes: shorter (-1) when the comparison looked longer.
int MoveOf(Answer answer)
{
    return answer == Answer::Comparison ? -1 : +1;
}

} // namespace

StaircaseRun::StaircaseRun(const MethodSettings& settings, std::int32_t mainLength)
    : m_settings(settings)
{
    const auto start = [&](std::int64_t length) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(length, settings.minLength, settings.maxLength));
    };
    // The sums are made in 64 bits, then clamped, so the starts can lie unevenly about the main
    // line: main 100, offset 30 and limits 20..120 give 120 and 70.
    m_tracks[0].start = start(static_cast<std::int64_t>(mainLength) + settings.startOffset);
    m_tracks[1].start = start(static_cast<std::int64_t>(mainLength) - settings.startOffset);
    for (Track& track : m_tracks) {
        track.length = track.start;
        track.step = settings.step;
    }
}

PresentationRecord StaircaseRun::answer(Answer answer)
{
    return move(answer, StaircaseReversal(m_tracks[m_current].lastMove, MoveOf(answer)));
}

PresentationRecord StaircaseRun::move(Answer answer, bool reversal)
{
    Track& current = m_tracks[m_current];
    PresentationRecord record;
    record.compLength = current.length;
    record.presentation = m_presentation;
    record.series = static_cast<std::int32_t>(m_current) + 1;
    record.direction = m_current == 0 ? Descending : Ascending;
    record.startLength = current.start;
    record.answer = answer;
    record.step = current.stepToHere;
    record.reversal = reversal;

    // Halving comes before the move: at length 100, step 8, a reversal towards shorter gives step
    // 4 and length 96.
    if (reversal) {
        ++current.reversals;
        current.step = std::max(m_settings.minStep, current.step / 2);
    }
    current.lastMove = MoveOf(answer);
    ++current.presentations;
    current.length = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(current.length) + current.lastMove * current.step,
                                 m_settings.minLength, m_settings.maxLength));
    // Holds the full step even where the clamp cut the move short; the track's next record reports
    // it.
    current.stepToHere = current.step;
    current.ended = current.reversals >= m_settings.reversals || current.presentations >= m_settings.maxTrials;

    ++m_presentation;
    const std::size_t other = 1 - m_current;
    if (!m_tracks[other].ended)
        m_current = other;
    return record;
}

void StaircaseRun::replay(const ResultRow& row)
{
    const Answer given = ReplayedAnswer(row, Method::Staircase);
    if (finished())
        ReplayedPastTheEnd(row);
    CheckReplayed(row, m_presentation, length());
    const Track& current = m_tracks[m_current];
    // The recorded flag counts on a track's first row alone; later rows have their reversal worked
    // out afresh.
    const bool recordedFirstReversal = current.presentations == 0 && row.reversal;
    move(given, recordedFirstReversal || StaircaseReversal(current.lastMove, MoveOf(given)));
}

} // namespace mlstim
