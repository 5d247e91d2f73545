// The summary module's call (mlstim-summary.mjs, which the page loads for
// the closing screen only: the analysis is most of its size): the closing
// screen's figure from the texts of a session's journal and sidecar, as the
// page keeps them.
#include <map>
#include <vector>

#include "experiment/analysis/analysis.h"
#include "experiment/report/names.h"
#include "experiment/report/printed_table.h"
#include "experiment/design/rating_scale.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/results_row.h"
#include "experiment/records/sidecar.h"
#include "experiment/report/series_figure.h"
#include "language/language.h"
#include "stimulus/parameters.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

namespace mlstim::web {

namespace {

Json Point(double x, double y)
{
    return Json{{"x", x}, {"y", y}};
}

// The closing screen's figure of a participant's standing ratings, made by
// the analysis mlstim-analyze and the desktop session use: the series of
// the figure along comp-length (else along the first parameter a series
// runs along), each with its mean scores and their standard errors, the
// line through them (the model's expected score where the model is fitted,
// else the points joined), its PSE (the model's with its interval, else the
// interpolated one), the axes' titles and ticks, and the PSE lines of the
// closing text.
Json ClosingSummary(const std::map<std::int32_t, ResultRow>& ratings, const SessionRecord& record)
{
    RatingTally tally;
    for (const auto& [trial, row] : ratings) {
        if (row.rating != 0)
            tally.add(row.participant, ConditionKey{row.kindIndex, row.values}, row.rating, false);
    }
    tally.addViewing(record.participant, Viewing::Recorded(record.pixelPitchMm, record.viewingDistanceCm));
    const Analysis analysis = Analyse(tally);
    // The figure the desktop's closing screen shows: the first of the
    // participant's.
    const std::vector<std::vector<SeriesResult>> figures = SeriesByParameter(analysis, record.participant);

    Json summary{{"lines", PseLines(analysis, record.participant)}};
    if (figures.empty())
        return summary;
    const std::vector<SeriesResult>& figure = figures.front();
    const SeriesAxes axes = SeriesAxesOf(figure);
    Json series = Json::array();
    for (const SeriesResult& one : figure) {
        Json points = Json::array();
        for (std::size_t i = 0; i < one.points.size(); ++i) {
            Json point = Point(one.points[i].x, one.points[i].mean);
            if (one.summaries[i].se)
                point["se"] = *one.summaries[i].se;
            points.push_back(std::move(point));
        }
        const std::string name = SeriesName(one, figure);
        const PlottedLine plottedLine = PlottedLineOf(one, name, axes);
        Json line = Json::array();
        for (const auto& [x, y] : plottedLine.points)
            line.push_back(Point(x, y));
        Json entry{{"name", plottedLine.name},
                   {"kind", FigureKindText(one.series.Kind())},
                   {"colour", KindColourName(one.series.Kind())},
                   {"points", std::move(points)},
                   {"line", std::move(line)}};
        if (const std::optional<PlottedPse> plotted = PlottedPseOf(one, name)) {
            entry["pse"] = Json{{"value", plotted->value}, {"label", plotted->label}};
            if (plotted->interval) {
                entry["pse"]["low"] = plotted->interval->first;
                entry["pse"]["high"] = plotted->interval->second;
            }
        }
        series.push_back(std::move(entry));
    }
    const Parameter& parameter = Parameters[figure.front().series.parameter];
    Json yTicks = Json::array();
    for (const RatingCategory& category : RatingScale)
        yTicks.push_back(Json{{"value", category.score}, {"label", CategoryAxisLabel(category)}});
    summary["figure"] = Json{
        {"title", ParameterWords(parameter) + "  (" + record.participant + ")"},
        {"series", std::move(series)},
        {"xTitle", ParameterAxisTitle(parameter)},
        {"xRange", Json{axes.low, axes.high}},
        {"xTicks", axes.ticks},
        {"yTitle", ScoreAxisTitle()},
        {"yRange", Json{axes.bottom, axes.top}},
        {"yTicks", std::move(yTicks)},
    };
    return summary;
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_closing_summary(const char* journal, const char* sidecar)
{
    return Guarded([&] {
        const std::string journalName = "journal", sidecarName = "sidecar";
        const SessionRecord record = ParseSidecar(sidecar ? sidecar : "", sidecarName);
        EffectiveRatings standing;
        ReadResultsText(journal ? journal : "", journalName,
                        [&](const ResultRow& row, std::int64_t line) { standing.add(row, journalName, line); });
        return Reply(ClosingSummary(standing.ratings(), record));
    });
}
