#include "web/module/web_summary.h"

#include <algorithm>
#include <vector>

#include "experiment/analysis.h"
#include "experiment/analysis_report.h"
#include "experiment/cumulative_probit.h"
#include "experiment/rating_scale.h"
#include "plot/series_axes.h"
#include "stimulus/language.h"
#include "stimulus/parameters.h"

namespace mlstim::web {

namespace {

// The series the desktop's closing plot shows: along comp-length when the
// participant has any, else along the first parameter one runs along.
std::vector<SeriesResult> FigureSeries(const Analysis& analysis)
{
    const auto along = [&](auto chosen) {
        std::vector<SeriesResult> series;
        for (const SeriesResult& one : analysis.participantSeries) {
            if (chosen(one))
                series.push_back(one);
        }
        return series;
    };
    std::vector<SeriesResult> series = along([](const SeriesResult& one) { return IsComparisonLengthSeries(one.series); });
    if (series.empty() && !analysis.participantSeries.empty()) {
        const std::size_t parameter = analysis.participantSeries.front().series.parameter;
        series = along([&](const SeriesResult& one) { return one.series.parameter == parameter; });
    }
    return series;
}

Json Point(double x, double y)
{
    return Json{{"x", x}, {"y", y}};
}

} // namespace

Json ClosingSummary(const std::map<std::int32_t, ResultRow>& ratings, const SessionRecord& record)
{
    RatingTally tally;
    for (const auto& [trial, row] : ratings) {
        if (row.rating != 0)
            tally.add(row.participant, ConditionKey{row.kindIndex, row.values}, row.rating, false);
    }
    Viewing viewing;
    if (record.pixelPitchMm > 0 && record.viewingDistanceCm > 0) {
        viewing.pixelPitchMm = record.pixelPitchMm;
        viewing.viewingDistanceCm = record.viewingDistanceCm;
    } else {
        viewing.unknown = true;
    }
    tally.addViewing(record.participant, viewing);
    const Analysis analysis = Analyse(tally);
    const std::vector<SeriesResult> figure = FigureSeries(analysis);

    Json summary{{"lines", PseLines(analysis, record.participant)}};
    if (figure.empty())
        return summary;
    const SeriesAxes axes = SeriesAxesOf(figure);
    const double low = axes.low, high = axes.high;
    Json series = Json::array();
    for (const SeriesResult& one : figure) {
        Json points = Json::array();
        for (std::size_t i = 0; i < one.points.size(); ++i) {
            Json point = Point(one.points[i].x, one.points[i].mean);
            if (one.summaries[i].se)
                point["se"] = *one.summaries[i].se;
            points.push_back(std::move(point));
        }
        // The model's expected score, smooth over the tested range.
        const ProbitFit* model = one.pse && one.pse->probit.fit ? &*one.pse->probit.fit : nullptr;
        Json line = Json::array();
        if (model) {
            constexpr int Steps = 200;
            for (int i = 0; i <= Steps; ++i) {
                const double x = low + (high - low) * i / Steps;
                line.push_back(Point(x, ExpectedScore(*model, x)));
            }
        } else {
            for (const SeriesPoint& point : one.points)
                line.push_back(Point(point.x, point.mean));
        }
        const std::string name = SeriesName(one, figure);
        Json entry{{"name", name + (model ? Say("（モデル）", " (model)") : "")},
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
        {"xTitle", std::string(parameter.name) + " — " + ParameterWords(parameter)},
        {"xRange", Json{low, high}},
        {"xTicks", axes.ticks},
        {"yTitle", Say("平均評定値 ± SE", "mean score ± SE")},
        {"yRange", Json{axes.bottom, axes.top}},
        {"yTicks", std::move(yTicks)},
    };
    return summary;
}

} // namespace mlstim::web
