// One results row for the jsPsych plugin's data: the row mlstim-session
// would write for that trial, from its parts given by the page.
#include <chrono>

#include "experiment/csv.h"
#include "experiment/local_time.h"
#include "experiment/plan.h"
#include "experiment/rating_row.h"
#include "experiment/results_row.h"
#include "experiment/session_files.h"
#include "stimulus/language.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"

using namespace mlstim;
using namespace mlstim::web;

namespace mlstim::web {

// A local ISO time given by the page, checked as the results reader checks it.
std::string CheckedTime(const char* text)
{
    const std::string time = text ? text : "";
    if (!IsLocalIsoTime(time))
        throw Error(Say("時刻 '" + time + "' が 2026-12-15T14:03:07+09:00 のような地方時ではありません",
                        "the time '" + time + "' is not a local time like 2026-12-15T14:03:07+09:00"));
    return time;
}

} // namespace mlstim::web

extern "C" const char* mlstim_result_row(const char* json)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        // A plan of the one condition shown, checked as a plan's row is.
        std::string csv = "kind,label";
        std::string cells;
        AppendCsvCell(cells, argument.value("kind", "inward"));
        cells += ',';
        AppendCsvCell(cells, argument.value("label", ""));
        const FieldTexts texts = TextsFromJson(argument.value("texts", Json()));
        for (const Parameter& parameter : Parameters) {
            csv += ',';
            csv += parameter.name;
            cells += ',';
            AppendCsvCell(cells, texts.*parameter.text);
        }
        const std::string planName = argument.value("plan", "jspsych.csv");
        Plan plan = ParsePlan(csv + "\r\n" + cells + "\r\n", planName);
        plan.rows.front().line = argument.value("planLine", std::int64_t{2});

        OpenSession session;
        session.record.participant = argument.value("participant", "");
        session.record.seed = argument.value("seed", std::uint64_t{0});
        session.record.pixelPitchMm = argument.value("pixelPitch", 0.0);
        session.record.viewingDistanceCm = argument.value("viewingDistance", 0.0);
        const std::string sideName = argument.value("side", "right");
        const std::optional<Side> side = ParseSide(sideName);
        if (!side)
            throw Error(Say("比較刺激の側 '" + sideName + "' が right でも left でもありません",
                            "the comparison side '" + sideName + "' is not right or left"));
        session.trials.push_back({argument.value("trial", 1), argument.value("block", 1), 0, *side});

        ResultRow row = MakeRatingRow(plan, session, 0, argument.value("rating", 0),
                                      static_cast<std::int64_t>(argument.value("rtMs", 0.0) + 0.5),
                                      std::chrono::system_clock::now());
        row.time = CheckedTime(argument.value("time", "").c_str());
        std::string line = FormatResultRow(row);
        line.resize(line.size() - 2);

        // Each column's cell, read back from the line as a reader would.
        Json columns = Json::object();
        std::vector<std::string> values;
        CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
            for (const std::string_view cell : record.cells)
                values.emplace_back(cell);
        });
        reader.feed(line);
        reader.finish();
        const std::vector<std::string>& names = ResultColumns();
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
            columns[names[i]] = values[i];
        return Reply({{"columns", columns}, {"line", line}});
    });
}
