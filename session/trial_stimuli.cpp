#include "session/trial_stimuli.h"

#include "stimulus/draw_stimuli.h"

namespace mlstim::session {

TrialStimuli DrawTrialStimuli(const PlanRow& condition)
{
    TrialStimuli stimuli;
    DrawTestStimulus(stimuli.test, stimuli.comparison, condition.texts, condition.kind);
    return stimuli;
}

} // namespace mlstim::session
