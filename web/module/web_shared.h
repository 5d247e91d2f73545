#pragma once

// What the browser's modules share (web_shared.cpp): each module's own calls
// are in its one source (web_trial.cpp, web_row.cpp, web_page.cpp,
// web_summary.cpp), and what two of them need is here. The linker keeps
// only what a module's calls reach, so the trial module carries no JSON.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "experiment/design/trial_order.h"
#include "experiment/records/results_row.h"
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

// Draws the test and comparison surfaces as mlstim-render does and keeps
// them for the pixel calls of mlstim_web.h. A text that is not an integer
// raises EConvertError ("fin-angle: '1.5' is not an integer", in the
// language set) and leaves the last drawing as it was.
void DrawStimuli(const FieldTexts& texts, std::int32_t kind);

// The last drawing's pixels and the SHA-256 of its test surface's BMP file
// bytes, worked out when first asked for.
const std::uint8_t* TestPixels();
const std::uint8_t* ComparisonPixels();
const std::string& TestSha256();

// A text argument of a call, null as empty.
inline std::string Text(const char* text)
{
    return text ? text : "";
}

// A local ISO time given by the page, checked as the results reader checks it.
std::string CheckedTime(const std::string& time);

// A seed given as its digits (a JavaScript number holds only 53 bits), and a
// comparison side given as "right" or "left"; another text raises Error.
std::uint64_t SeedFromDigits(std::string_view digits);
Side SideFromText(const std::string& text);

// A results row as the plain calls hand it over: the line mlstim-session
// writes, without its CRLF, and each column's cell as a reader reads it
// back, in the columns' order.
struct RowText {
    std::string line;
    std::vector<std::string> cells;
};
RowText MakeRowText(const ResultRow& row);

// The answers by JSON of the page's and the summary's calls.
using Json = nlohmann::ordered_json;

// The text handed back to JavaScript, kept until the next call.
const char* Reply(const Json& json);
const char* ReplyText(std::string text);
// {"error": message}.
const char* ReplyError(const std::string& message);

// The argument of a call as JSON; a text that is not JSON raises Error.
Json ParseArgument(const char* text);

// The twelve texts by parameter name, and back; a missing name keeps its
// initial text, an unknown name or a text that is not a string raises Error.
FieldTexts TextsFromJson(const Json& texts);
Json TextsToJson(const FieldTexts& texts);

// Runs a call, turning any exception into an error answer.
template <typename Call>
const char* Guarded(Call call)
{
    try {
        return call();
    } catch (const std::exception& error) {
        return ReplyError(error.what());
    }
}

} // namespace mlstim::web
