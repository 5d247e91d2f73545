#pragma once

#include <cstdint>

#include "experiment/run/method_run.h"
#include "experiment/design/plan.h"

namespace mlstim {

// One adjustment trial: the comparison starts at start-length, or above the
// main line by start-offset on odd repeats (a descending start) and below it
// on even ones (ascending); each arrow key moves it by 1 px, with Shift by
// the step, never past min-length..max-length; Enter accepts the length.
class AdjustmentRun {
public:
    AdjustmentRun(const MethodSettings& settings, std::int32_t mainLength, std::int32_t repeat);

    std::int32_t length() const { return m_length; }
    bool finished() const { return m_finished; }

    // An arrow key: direction +1 lengthens, -1 shortens; coarse (Shift) by
    // the step. Returns whether the length changed (at a bound it does not,
    // and no change is counted).
    bool change(int direction, bool coarse);
    // Enter: the record of the setting; the trial is finished.
    PresentationRecord accept();
    // The recorded setting (ReplayError when it is not this trial's).
    void replay(const ResultRow& row);

private:
    MethodSettings m_settings;
    std::int32_t m_repeat;
    std::int32_t m_start;
    bool m_descending;
    std::int32_t m_length;
    std::int32_t m_changes = 0;
    bool m_finished = false;
};

} // namespace mlstim
