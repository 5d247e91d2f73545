/*
 * Turns a plan row into a trial's pictures by handing its field texts to the drawing core,
 * optionally with another comparison length.
 */
#include "session/trial_stimuli.h"

#include "stimulus/comparison.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim::session {

TrialStimuli DrawTrialStimuli(const PlanRow& condition)
{
    TrialStimuli stimuli;
    DrawTestStimulus(stimuli.test, stimuli.comparison, condition.texts, condition.kind);
    return stimuli;
}

TrialStimuli DrawTrialStimuli(const PlanRow& condition, std::int32_t compLength)
{
    TrialStimuli stimuli;
    // The core reads its fields as text, so the length goes into a copy as decimal digits and the
    // plan row keeps its own.
    FieldTexts texts = condition.texts;
    texts.compLength = std::to_string(compLength);
    DrawTestStimulus(stimuli.test, stimuli.comparison, texts, condition.kind);
    return stimuli;
}

Canvas DrawComparisonAt(const PlanRow& condition, std::int32_t compLength)
{
    Canvas comparison;
    FieldTexts texts = condition.texts;
    texts.compLength = std::to_string(compLength);
    DrawComparison(comparison, texts);
    return comparison;
}

} // namespace mlstim::session
