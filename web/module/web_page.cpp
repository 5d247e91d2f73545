// The page's module (mlstim.mjs, which the session page loads; it has the
// trial's and the row's calls too, web_trial.cpp and web_row.cpp, and the
// session's, web_session.cpp): the parameters and the drawing by JSON, plans
// and participant IDs, a session's settings and the visual angle.
#include "experiment/design/participant.h"
#include "experiment/design/plan.h"
#include "experiment/design/session_settings.h"
#include "experiment/run/rating_row.h"
#include "language/language.h"
#include "stimulus/parameters.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

namespace mlstim::web {

namespace {

// Answers the page's calls that need no open session: the list of parameters and kinds, a drawing,
// a plan's rows, a participant ID's problem, settings put in checked form, and a visual angle.
// Each call but the angle runs its body inside Guarded and answers in text; the drawing and the
// settings take their argument as JSON, which ParseArgument reads first. Values the page leaves
// out are given defaults here, before the stimulus and experiment functions see them.
std::int32_t KindFromJson(const Json& kind)
{
    if (kind.is_null())
        return FigureKind::InwardOnly;
    // An integer is passed on as it stands, with no check here that it names a kind. Any other
    // value goes to KindFromText, one that is no string as its JSON text: true arrives as "true".
    if (kind.is_number_integer())
        return kind.get<std::int32_t>();
    return KindFromText(kind.is_string() ? kind.get<std::string>() : kind.dump());
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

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
        // A missing key reads as null, which KindFromJson below turns into InwardOnly.
        const FieldTexts texts = TextsFromJson(argument.value("texts", Json()));
        const std::int32_t kind = KindFromJson(argument.value("kind", Json()));
        try {
            DrawStimuli(texts, kind);
        } catch (const EConvertError& error) {
            // Caught here so that the page gets the conversion's own message as the answer.
            return ReplyError(error.message());
        }
        // The hash is made unless the page passes false, which spares a drawing whose hash nobody
        // reads the call.
        if (!argument.value("sha256", true))
            return Reply({{"ok", true}});
        return Reply({{"ok", true}, {"sha256", TestSha256()}});
    });
}

extern "C" const char* mlstim_plan_read(const char* bytes, int length, const char* name)
{
    return Guarded([&] {
        // A negative length cast to size_t would become a huge one, so zero and below read as an
        // empty plan.
        const Plan plan = ParsePlan(std::string_view(bytes, length > 0 ? static_cast<std::size_t>(length) : 0), name);
        Json rows = Json::array();
        for (const PlanRow& row : plan.rows)
            rows.push_back({{"line", row.line},
                            {"label", row.label},
                            {"kind", row.kindText},
                            {"repeats", row.repeats},
                            {"texts", TextsToJson(row.texts)}});
        return Reply({{"fileName", plan.fileName},
                       {"sha256", plan.sha256},
                       {"trialCount", plan.trialCount()},
                       {"rows", rows}});
    });
}

extern "C" const char* mlstim_participant_problem(const char* id)
{
    // A null ID is judged as an empty one, since a std::string must not be built from null.
    return Guarded([&] { return ReplyText(ParticipantProblem(id ? id : "")); });
}

extern "C" const char* mlstim_session_settings(const char* json)
{
    return Guarded([&] {
        const Json given = ParseArgument(json);
        // The text of a setting given, or "" when it is not.
        const auto text = [&](const char* name) {
            const Json value = given.value(name, Json());
            // A number becomes its digits, so 42 and "42" reach the parsers below as the same
            // text.
            return value.is_string() ? value.get<std::string>() : value.is_null() ? std::string() : value.dump();
        };
        // A setting not given is left out of the answer, except the interval, which is filled in.
        Json settings = Json::object();
        if (const std::string order = text("order"); !order.empty())
            settings["order"] = TrialOrderName(ParseOrderSetting("order", order));
        if (const std::string side = text("comparison-side"); !side.empty())
            settings["comparison-side"] = SidePolicyName(ParseSideSetting("comparison-side", side));
        // As its digits: a JavaScript number holds only 53 bits.
        if (const std::string seed = text("seed"); !seed.empty())
            settings["seed"] = std::to_string(ParseSeedSetting("seed", seed));
        const std::string iti = text("iti");
        // Only an empty text takes the default; "0" is not empty and goes to the parser.
        settings["iti"] = iti.empty() ? DefaultIntervalMs : ParseIntervalSetting("iti", iti);
        if (const std::string pitch = text("pixel-pitch"); !pitch.empty())
            settings["pixelPitch"] = ParseLengthSetting("pixel-pitch", pitch);
        if (const std::string distance = text("viewing-distance"); !distance.empty())
            settings["viewingDistance"] = ParseLengthSetting("viewing-distance", distance);
        return Reply(settings);
    });
}

extern "C" double mlstim_visual_angle(int pixels, double pixelPitch, double viewingDistance)
{
    // Returns a plain number, so there is no reply text to make and no Guarded around it.
    return LengthInDegrees(pixels, pixelPitch, viewingDistance);
}
