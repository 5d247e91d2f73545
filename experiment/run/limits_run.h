#pragma once

#include <cstdint>
#include <optional>

#include "experiment/run/method_run.h"
#include "experiment/design/plan.h"

namespace mlstim {

// One series of the method of limits: on odd repeats it descends from
// max-length, on even ones it ascends from min-length, by the step; at each
// length the observer says whether the comparison looks longer, equal or
// shorter than the test's main line. The series ends at its first change of
// answer, or at the far end of its range.
class LimitsRun {
public:
    LimitsRun(const MethodSettings& settings, std::int32_t repeat);

    std::int32_t length() const { return m_length; }
    std::int32_t presentation() const { return m_presentation; }
    bool finished() const { return m_finished; }

    // The answer to the length shown: its record; the run moves on to the
    // next length or ends. Call only while not finished, with a limits
    // answer.
    PresentationRecord answer(Answer answer);
    // The recorded presentation (ReplayError when it is not the next one).
    void replay(const ResultRow& row);

private:
    MethodSettings m_settings;
    std::int32_t m_repeat;
    bool m_descending;
    std::int32_t m_length;
    std::int32_t m_presentation = 1;
    std::optional<Answer> m_previous;
    bool m_finished = false;
};

} // namespace mlstim
