/*
 * Runs one trial in which the participant sets the comparison's length. The constructor fixes the
 * start and its direction, change() moves the length until accept() or replay() finishes the
 * trial, and after that change() does nothing.
 */
#include "experiment/run/adjustment_run.h"

#include <algorithm>

#include "stimulus/str_to_int.h"

namespace mlstim {

AdjustmentRun::AdjustmentRun(const MethodSettings& settings, std::int32_t mainLength, std::int32_t repeat)
    : m_settings(settings)
    , m_repeat(repeat)
{
    // A start given as a length descends from above the main line and
    // ascends from below; at the main line itself the repeat decides.
    const bool oddRepeat = repeat % 2 == 1;
    // With a main line of 200 and an offset of 40, repeat 1 descends from 240 and repeat 2 ascends
    // from 160; a given start of 180 ascends on any repeat.
    if (settings.startLength) {
        m_start = *settings.startLength;
        m_descending = m_start != mainLength ? m_start > mainLength : oddRepeat;
    } else {
        m_descending = oddRepeat;
        m_start = m_descending ? mainLength + settings.startOffset : mainLength - settings.startOffset;
    }
    m_length = m_start;
}

bool AdjustmentRun::change(int direction, bool coarse)
{
    if (m_finished)
        return false;
    // Summed in 64 bits so that the addition cannot overflow before the clamp. From 295 with a
    // step of 10 and a maximum of 300, the length becomes 300.
    const std::int64_t by = static_cast<std::int64_t>(coarse ? m_settings.step : 1) * (direction < 0 ? -1 : 1);
    const auto next = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(m_length + by, m_settings.minLength, m_settings.maxLength));
    if (next == m_length)
        return false;
    m_length = next;
    ++m_changes;
    return true;
}

PresentationRecord AdjustmentRun::accept()
{
    m_finished = true;
    PresentationRecord record;
    record.compLength = m_length;
    record.series = m_repeat;
    record.direction = m_descending ? Descending : Ascending;
    record.startLength = m_start;
    record.answer = Answer::Accepted;
    record.changes = m_changes;
    return record;
}

void AdjustmentRun::replay(const ResultRow& row)
{
    ReplayedAnswer(row, Method::Adjustment);
    if (m_finished)
        ReplayedPastTheEnd(row);
    const std::optional<std::int32_t> length = TryStrToInt(row.texts.compLength);
    // The participant chose the length, so the row is compared with its own length, not one known
    // beforehand.
    CheckReplayed(row, 1, length.value_or(0));
    m_length = *length;
    m_changes = row.changes;
    m_finished = true;
}

} // namespace mlstim
