// The stimuli by JSON: the parameters and kinds, and a drawing from texts
// by name (web_stimuli.cpp keeps the surfaces).
#include "stimulus/error.h"
#include "language/language.h"
#include "stimulus/parameters.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_call.h"
#include "web/module/web_json.h"
#include "web/module/web_stimuli.h"

using namespace mlstim;
using namespace mlstim::web;

namespace {

std::int32_t KindFromJson(const Json& kind)
{
    if (kind.is_null())
        return FigureKind::InwardOnly;
    // An integer is returned without a check against FigureKindNames; only texts go through the
    // parser.
    if (kind.is_number_integer())
        return kind.get<std::int32_t>();
    // A value of another type is tried as its JSON text: 2.5 is looked up as "2.5", and the error
    // quotes it if no kind matches.
    return KindFromText(kind.is_string() ? kind.get<std::string>() : kind.dump());
}

} // namespace

extern "C" const char* mlstim_parameters(void)
{
    return Guarded([] {
        Json parameters = Json::array();
        for (const Parameter& parameter : Parameters)
            parameters.push_back({{"name", parameter.name}, {"initial", parameter.initialText}});
        Json kinds = Json::array();
        for (const FigureKindName& kind : FigureKindNames)
            kinds.push_back(kind.name);
        return Reply({{"parameters", parameters}, {"kinds", kinds}});
    });
}

extern "C" const char* mlstim_draw(const char* json)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        // A missing "texts" becomes null here, for which TextsFromJson gives the initial texts.
        const FieldTexts texts = TextsFromJson(argument.value("texts", Json()));
        const std::int32_t kind = KindFromJson(argument.value("kind", Json()));
        try {
            DrawStimuli(texts, kind);
        } catch (const EConvertError& error) {
            // Caught here so that the answer carries message(); Guarded would give what().
            return ReplyError(error.message());
        }
        // Checked after the drawing, so false leaves out only the digest. A value that is not a
        // boolean makes value() throw, and Guarded answers with that error.
        if (!argument.value("sha256", true))
            return Reply({{"ok", true}});
        return Reply({{"ok", true}, {"sha256", TestSha256()}});
    });
}
