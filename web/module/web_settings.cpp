// A session's settings as the page's address or form gives them, checked by
// the rules and with the messages of mlstim-session's command line.
#include <string>

#include "experiment/design/session_settings.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_session_settings(const char* json)
{
    return Guarded([&] {
        const Json given = ParseArgument(json);
        // The text of a setting given, or "" when it is not.
        const auto text = [&](const char* name) {
            const Json value = given.value(name, Json());
            return value.is_string() ? value.get<std::string>() : value.is_null() ? std::string() : value.dump();
        };
        Json settings = Json::object();
        if (const std::string order = text("order"); !order.empty())
            settings["order"] = TrialOrderName(ParseOrderSetting("order", order));
        if (const std::string side = text("comparison-side"); !side.empty())
            settings["comparison-side"] = SidePolicyName(ParseSideSetting("comparison-side", side));
        // As its digits: a JavaScript number holds only 53 bits.
        if (const std::string seed = text("seed"); !seed.empty())
            settings["seed"] = std::to_string(ParseSeedSetting("seed", seed));
        const std::string iti = text("iti");
        settings["iti"] = iti.empty() ? DefaultIntervalMs : ParseIntervalSetting("iti", iti);
        if (const std::string pitch = text("pixel-pitch"); !pitch.empty())
            settings["pixelPitch"] = ParseLengthSetting("pixel-pitch", pitch);
        if (const std::string distance = text("viewing-distance"); !distance.empty())
            settings["viewingDistance"] = ParseLengthSetting("viewing-distance", distance);
        return Reply(settings);
    });
}
