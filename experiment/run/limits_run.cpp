/*
 * Runs one series of limits, stepping the comparison from one bound towards the other until the
 * answer changes or the next step would leave the bounds. Live and replayed answers both go
 * through answer(), so a resumed series stands where it stopped.
 */
#include "experiment/run/limits_run.h"

namespace mlstim {

LimitsRun::LimitsRun(const MethodSettings& settings, std::int32_t repeat)
    : m_settings(settings)
    , m_repeat(repeat)
    , m_descending(repeat % 2 == 1)
    , m_length(m_descending ? settings.maxLength : settings.minLength)
{
}

PresentationRecord LimitsRun::answer(Answer answer)
{
    PresentationRecord record;
    record.compLength = m_length;
    record.presentation = m_presentation;
    record.series = m_repeat;
    record.direction = m_descending ? Descending : Ascending;
    record.startLength = m_descending ? m_settings.maxLength : m_settings.minLength;
    record.answer = answer;
    record.step = m_settings.step;

    // The first answer has none before it, so it cannot count as a change.
    const bool changed = m_previous && *m_previous != answer;
    m_previous = answer;
    const std::int64_t next = static_cast<std::int64_t>(m_length) + (m_descending ? -m_settings.step : m_settings.step);
    // Descending from 200 by 30 with a minimum of 100 shows 200, 170, 140 and 110; 80 is never
    // shown.
    if (changed || next < m_settings.minLength || next > m_settings.maxLength) {
        m_finished = true;
        return record;
    }
    m_length = static_cast<std::int32_t>(next);
    ++m_presentation;
    return record;
}

void LimitsRun::replay(const ResultRow& row)
{
    const Answer given = ReplayedAnswer(row, Method::Limits);
    if (m_finished)
        ReplayedPastTheEnd(row);
    CheckReplayed(row, m_presentation, m_length);
    answer(given);
}

} // namespace mlstim
