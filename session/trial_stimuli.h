#pragma once

#include "experiment/plan.h"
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

} // namespace mlstim::session
