// One results row by JSON (web_trial_row.cpp makes it).
#include <cstdint>

#include "experiment/records/results_row.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"
#include "web/module/web_call.h"
#include "web/module/web_trial_row.h"

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_result_row(const char* json)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        const FieldTexts texts = TextsFromJson(argument.value("texts", Json()));
        const Json kind = argument.value("kind", Json("inward"));
        TrialRowValues values;
        values.participant = argument.value("participant", "");
        values.plan = argument.value("plan", "jspsych.csv");
        values.seed = argument.value("seed", std::uint64_t{0});
        values.trial = argument.value("trial", 1);
        values.block = argument.value("block", 1);
        values.planLine = argument.value("planLine", std::int64_t{2});
        values.label = argument.value("label", "");
        values.side = argument.value("side", "right");
        values.rating = argument.value("rating", 0);
        values.rtMs = argument.value("rtMs", 0.0);
        values.time = argument.value("time", "");
        values.pixelPitchMm = argument.value("pixelPitch", 0.0);
        values.viewingDistanceCm = argument.value("viewingDistance", 0.0);
        const TrialRow row = MakeTrialRow(
            texts, KindFromText(kind.is_string() ? kind.get<std::string>() : kind.dump()), values);

        Json columns = Json::object();
        const std::vector<std::string>& names = ResultColumns();
        for (std::size_t i = 0; i < names.size() && i < row.cells.size(); ++i)
            columns[names[i]] = row.cells[i];
        return Reply({{"columns", columns}, {"line", row.line}});
    });
}
