// What every module has: the language, the stimuli's texts and kind from
// plain arguments, and the messages of the plain calls.
#include "web/module/web_call.h"

#include <iterator>

#include "language/language.h"
#include "stimulus/parameters.h"
#include "web/module/mlstim_web.h"

namespace mlstim::web {

std::int32_t KindFromText(std::string_view text)
{
    if (const auto parsed = ParseFigureKind(text))
        return *parsed;
    const std::string shown(text);
    throw Error(Say("図形の種類 '" + shown + "' がありません", "there is no figure kind '" + shown + "'"));
}

PlainStimuli StimuliFromArguments(const char* kind, const char* mainLength, const char* mainWidth,
                                  const char* frameGray, const char* fillGray, const char* frameThickness,
                                  const char* finThickness, const char* finGray, const char* finLength,
                                  const char* finAngle, const char* pairGap, const char* compLength,
                                  const char* compWidth)
{
    // The order must be that of Parameters, since the loop below pairs the two by index; swapping
    // two entries would still compile and put a text in the wrong field.
    const char* const given[] = {mainLength, mainWidth, frameGray, fillGray,   frameThickness, finThickness,
                                 finGray,    finLength, finAngle,  pairGap,    compLength,     compWidth};
    // Stops the build when a parameter is added or removed without changing the list above; it
    // compares the counts only, not the order.
    static_assert(std::size(given) == Parameters.size());
    PlainStimuli stimuli;
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        // Only null keeps the initial text: an empty string is stored as it is and replaces it.
        if (given[i])
            stimuli.texts.*Parameters[i].text = given[i];
    }
    stimuli.kind = kind ? KindFromText(kind) : FigureKind::InwardOnly;
    return stimuli;
}

const char* Failed(const std::string& message)
{
    // Static, so that the returned pointer outlives the call; the next failure overwrites the
    // text, so a caller that needs it longer must copy it first.
    static std::string held;
    held = message;
    return held.c_str();
}

} // namespace mlstim::web

extern "C" void mlstim_set_language(int english)
{
    mlstim::SetLanguage(english ? mlstim::Language::English : mlstim::Language::Japanese);
}
