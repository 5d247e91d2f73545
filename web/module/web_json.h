#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "stimulus/fields.h"

namespace mlstim::web {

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
