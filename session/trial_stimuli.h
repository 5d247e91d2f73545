#pragma once

#include <cstdint>

#include "experiment/design/plan.h"
#include "stimulus/canvas.h"

namespace mlstim::session {

// A trial's two stimuli as the drawing core makes them from the condition's
// texts and kind.
struct TrialStimuli {
    Canvas test;
    Canvas comparison;
};

// Draws on fresh surfaces, as mlstim-render does and as a window just opened
// draws when its draw button is pressed: a condition looks the same whatever
// trial came before it. The plan was checked, so the drawing cannot fail.
TrialStimuli DrawTrialStimuli(const PlanRow& condition);

// The same with the comparison at a length of its own (the methods other
// than rating set it trial by trial), and the comparison alone, as an
// adjustment key redraws it.
TrialStimuli DrawTrialStimuli(const PlanRow& condition, std::int32_t compLength);
Canvas DrawComparisonAt(const PlanRow& condition, std::int32_t compLength);

} // namespace mlstim::session
