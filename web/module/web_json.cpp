/*
 * Turns the JSON text of a call into an object and its named texts, and an answer into text that
 * outlives the call. Reply, ReplyError and ReplyText all end in one static string, so each answer
 * overwrites the one before it. ParseArgument and TextsFromJson throw on bad input, so a call runs
 * them inside Guarded, which makes the error answer.
 */
#include "web/module/web_json.h"

#include "stimulus/error.h"
#include "language/language.h"
#include "stimulus/parameters.h"

namespace mlstim::web {

namespace {

std::string& Held()
{
    static std::string text;
    return text;
}

} // namespace

const char* ReplyText(std::string text)
{
    Held() = std::move(text);
    return Held().c_str();
}

const char* Reply(const Json& json)
{
    // Invalid UTF-8 (from a plan's bytes) is replaced rather than refused:
    // the plan's own check reports it in words.
    return ReplyText(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const char* ReplyError(const std::string& message)
{
    return Reply(Json{{"error", message}});
}

Json ParseArgument(const char* text)
{
    // With exceptions off, bad JSON comes back as a discarded value; null is read as an empty
    // text, which is not JSON either, so both end in the error below.
    Json json = Json::parse(text ? text : "", nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw Error(Say("引数が JSON のオブジェクトではありません", "the argument is not a JSON object"));
    return json;
}

FieldTexts TextsFromJson(const Json& texts)
{
    FieldTexts fields;
    if (texts.is_null())
        return fields;
    if (!texts.is_object())
        throw Error(Say("texts がオブジェクトではありません", "texts is not an object"));
    for (const auto& [name, value] : texts.items()) {
        const Parameter* parameter = FindParameter(name);
        if (!parameter)
            throw Error(Say("パラメータ '" + name + "' はありません", "there is no parameter '" + name + "'"));
        if (!value.is_string())
            throw Error(Say("パラメータ '" + name + "' が文字列ではありません", "the parameter '" + name + "' is not a text"));
        fields.*parameter->text = value.get<std::string>();
    }
    return fields;
}

Json TextsToJson(const FieldTexts& texts)
{
    // An ordered object keeps the order of insertion, so the names come out in the order of
    // Parameters.
    Json json = Json::object();
    for (const Parameter& parameter : Parameters)
        json[std::string(parameter.name)] = texts.*parameter.text;
    return json;
}

} // namespace mlstim::web
