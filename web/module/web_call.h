#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "stimulus/error.h"
#include "stimulus/fields.h"

namespace mlstim::web {

// The figure kind of a name or an integer, as a plan gives it; another text
// raises Error.
std::int32_t KindFromText(std::string_view text);

// The stimuli as the plain calls give them: the figure kind (null: inward)
// and the twelve texts in the order of Parameters, a null one keeping its
// initial text.
struct PlainStimuli {
    FieldTexts texts;
    std::int32_t kind = 0;
};
PlainStimuli StimuliFromArguments(const char* kind, const char* mainLength, const char* mainWidth,
                                  const char* frameGray, const char* fillGray, const char* frameThickness,
                                  const char* finThickness, const char* finGray, const char* finLength,
                                  const char* finAngle, const char* pairGap, const char* compLength,
                                  const char* compWidth);

// Keeps the message of a call that failed until the next one fails, and
// returns it.
const char* Failed(const std::string& message);

// Runs a call of the plain interface (the trial's and the row's calls in
// mlstim_web.h): null when it succeeds, else its message.
template <typename Call>
const char* Run(Call call)
{
    try {
        call();
        return nullptr;
    } catch (const Error& error) {
        return Failed(error.message());
    } catch (const std::exception& error) {
        return Failed(error.what());
    }
}

} // namespace mlstim::web
