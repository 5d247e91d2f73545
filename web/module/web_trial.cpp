// The trial module's calls (mlstim-trial.mjs, which the jsPsych plugin loads
// before its first trial): the drawing of one trial with plain arguments, its
// pixels and the test stimulus's SHA-256. They leave JSON out to stay small.
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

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

extern "C" const uint8_t* mlstim_test_pixels(void)
{
    return TestPixels();
}

extern "C" const uint8_t* mlstim_comparison_pixels(void)
{
    return ComparisonPixels();
}

extern "C" const char* mlstim_test_sha256(void)
{
    return TestSha256().c_str();
}
