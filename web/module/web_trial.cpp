// The drawing of one jsPsych trial with plain arguments (mlstim_web.h): the
// trial module's call, which leaves JSON out to stay small.
#include "web/module/mlstim_web.h"
#include "web/module/web_call.h"
#include "web/module/web_stimuli.h"

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_trial_draw(const char* kind, const char* mainLength, const char* mainWidth,
                                         const char* frameGray, const char* fillGray, const char* frameThickness,
                                         const char* finThickness, const char* finGray, const char* finLength,
                                         const char* finAngle, const char* pairGap, const char* compLength,
                                         const char* compWidth)
{
    return Run([&] {
        const PlainStimuli stimuli =
            StimuliFromArguments(kind, mainLength, mainWidth, frameGray, fillGray, frameThickness, finThickness,
                                 finGray, finLength, finAngle, pairGap, compLength, compWidth);
        DrawStimuli(stimuli.texts, stimuli.kind);
    });
}
