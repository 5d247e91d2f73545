// The summary module's call (mlstim-summary.mjs, which the page loads for
// the closing screen only: the analysis is most of its size): the closing
// screen's figures from the texts of a session's journal and sidecar, as the
// page keeps them.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "experiment/analysis/analysis.h"
#include "experiment/report/closing_lines.h"
#include "experiment/report/method_outputs.h"
#include "experiment/report/names.h"
#include "experiment/design/plan.h"
#include "experiment/design/rating_scale.h"
#include "experiment/report/numbers.h"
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

// A dotted line of reference across a figure: the zero score, one half,
// the main line's length.
Json Guide(double x1, double y1, double x2, double y2)
{
    return Json{Point(x1, y1), Point(x2, y2)};
}

// The figure of a participant's standing ratings, made by the analysis
// mlstim-analyze and the desktop session use: the series of the figure
// along comp-length (else along the first parameter a series runs along),
// each with its mean scores and their standard errors, the line through
// them (the model's expected score where the model is fitted, else the
// points joined), its PSE on the zero line (the model's with its interval,
// else the interpolated one), the axes' titles and ticks.
std::optional<Json> RatingFigure(const Analysis& analysis, const std::string& participant)
{
    const std::vector<std::vector<SeriesResult>> figures = SeriesByParameter(analysis, participant);
    if (figures.empty())
        return std::nullopt;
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
            entry["pse"] = Json{{"value", plotted->value}, {"y", 0}, {"label", plotted->label}};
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
    return Json{
        {"title", ParameterWords(parameter) + "  (" + participant + ")"},
        {"series", std::move(series)},
        {"guides", Json::array({Guide(axes.low, 0, axes.high, 0)})},
        {"xTitle", ParameterAxisTitle(parameter)},
        {"xRange", Json{axes.low, axes.high}},
        {"xTicks", axes.ticks},
        {"yTitle", ScoreAxisTitle()},
        {"yRange", Json{axes.bottom, axes.top}},
        {"yTicks", std::move(yTicks)},
    };
}

// Round ticks, some six of them, across a range of lengths.
std::vector<double> LengthTicks(double low, double high)
{
    const double rough = std::max(high - low, 1.0) / 6, power = std::pow(10.0, std::floor(std::log10(rough)));
    const double step = rough <= power ? power : rough <= 2 * power ? 2 * power : rough <= 5 * power ? 5 * power : 10 * power;
    std::vector<double> ticks;
    for (double tick = std::ceil(low / step) * step; tick <= high; tick += step)
        ticks.push_back(tick);
    return ticks;
}

// The figure of one classic method's estimates of a participant, drawn
// along the comparison length as the page draws every figure: constant
// stimuli as the proportions answered "the comparison looks longer" with
// the fitted function and the PSE at one half; adjustment and limits as a
// row per figure of its settings (or transition points) with the PSE under
// them; the staircase as each track's lengths presentation by presentation
// going up the plot, the PSE under them. The main line's length is dotted.
Json MethodFigureJson(const Analysis& analysis, const std::vector<const MethodEstimate*>& estimates,
                      const std::string& participant)
{
    const std::string& method = estimates.front()->method;
    double low = estimates.front()->mainLength, high = low;
    const auto widen = [&](double x) {
        low = std::min(low, x);
        high = std::max(high, x);
    };
    std::size_t longest = 1; // presentations of a staircase's track
    for (const MethodEstimate* estimate : estimates) {
        for (const AdjustmentSetting& setting : estimate->settings)
            widen(setting.length);
        for (const LimitsSeries& series : estimate->series)
            for (const LimitsPresentation& presentation : series.presentations)
                widen(presentation.length);
        for (const PsychometricPoint& point : estimate->points)
            widen(point.x);
        std::map<std::int32_t, std::size_t> counts;
        for (const StaircasePresentation& presentation : estimate->tracks)
            longest = std::max(longest, ++counts[presentation.track]);
        if (estimate->pse && estimate->pse->ciLow) {
            widen(*estimate->pse->ciLow);
            widen(*estimate->pse->ciHigh);
        }
    }
    const double span = high > low ? high - low : 10;
    low -= span * 0.05;
    high += span * 0.05;

    const bool constant = method == "constant", staircase = method == "staircase";
    const double rows = static_cast<double>(estimates.size());
    Json series = Json::array();
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        const MethodEstimate& estimate = *estimates[i];
        const double row = static_cast<double>(i + 1);
        Json points = Json::array(), line = Json::array();
        if (constant) {
            for (const PsychometricPoint& point : estimate.points)
                points.push_back(Point(point.x, static_cast<double>(point.comparison) / static_cast<double>(point.n)));
            if (estimate.constant && estimate.constant->fit) {
                constexpr int Steps = 120;
                for (int k = 0; k <= Steps; ++k) {
                    const double x = low + (high - low) * k / Steps;
                    line.push_back(Point(x, ComparisonLongerProbability(*estimate.constant->fit, x)));
                }
            }
        } else if (staircase) {
            // The tracks one after the other, each going up from 1; a
            // track's first presentation starts a line of its own.
            std::map<std::int32_t, std::size_t> along;
            for (const StaircasePresentation& presentation : estimate.tracks) {
                const std::size_t number = ++along[presentation.track];
                if (number == 1 && !line.empty())
                    line.push_back(nullptr);
                line.push_back(Point(presentation.length, static_cast<double>(number)));
                if (presentation.reversal)
                    points.push_back(Point(presentation.length, static_cast<double>(number)));
            }
        } else {
            // The settings or transition points in trial order, spread a
            // little up their figure's row.
            std::vector<double> values;
            for (const AdjustmentSetting& setting : estimate.settings)
                values.push_back(setting.length);
            if (estimate.limits) {
                for (const std::optional<double>& transition : estimate.limits->transitions) {
                    if (transition)
                        values.push_back(*transition);
                }
            }
            for (std::size_t k = 0; k < values.size(); ++k)
                points.push_back(Point(values[k], row + 0.3 * static_cast<double>(k) /
                                                            static_cast<double>(std::max<std::size_t>(values.size(), 2) - 1)));
        }
        const std::string name =
            ClosingFigureName(estimate.condition.kind, MethodFigureName(analysis, estimate.condition));
        Json entry{{"name", name},
                   {"kind", FigureKindText(estimate.condition.kind)},
                   {"colour", KindColourName(estimate.condition.kind)},
                   {"points", std::move(points)},
                   {"line", std::move(line)}};
        if (estimate.pse) {
            std::string label = "PSE " + FixedOrDash(estimate.pse->value, 1);
            entry["pse"] = Json{{"value", estimate.pse->value},
                                {"y", constant ? 0.5 : staircase ? 0.0 : row - 0.25}};
            if (estimate.pse->ciLow && estimate.pse->ciHigh) {
                entry["pse"]["low"] = *estimate.pse->ciLow;
                entry["pse"]["high"] = *estimate.pse->ciHigh;
                label += " [" + FixedOrDash(*estimate.pse->ciLow, 1) + ", " + FixedOrDash(*estimate.pse->ciHigh, 1) + "]";
            }
            entry["pse"]["label"] = label;
        } else {
            entry["note"] = estimate.note;
        }
        series.push_back(std::move(entry));
    }

    Json yTicks = Json::array();
    std::string yTitle;
    std::pair<double, double> yRange;
    const double mainLength = estimates.front()->mainLength;
    Json guides = Json::array();
    if (constant) {
        for (int k = 0; k <= 5; ++k)
            yTicks.push_back(Json{{"value", k / 5.0}, {"label", FixedOrDash(k / 5.0, 1)}});
        yTitle = Say("「比較刺激が長い」の割合", "proportion \"the comparison looks longer\"");
        yRange = {0, 1};
        guides.push_back(Guide(low, 0.5, high, 0.5));
    } else if (staircase) {
        yTicks.push_back(Json{{"value", 0}, {"label", "PSE"}});
        for (std::size_t k = 1; k <= longest; k += longest > 12 ? 5 : 1)
            yTicks.push_back(Json{{"value", k}, {"label", std::to_string(k)}});
        yTitle = Say("系列の中での提示の番号", "presentation within the track");
        yRange = {-0.7, static_cast<double>(longest) + 0.7};
    } else {
        for (std::size_t i = 0; i < estimates.size(); ++i)
            yTicks.push_back(Json{{"value", static_cast<double>(i + 1)}, {"label", series[i]["name"]}});
        yTitle = method == "adjustment" ? Say("最終設定（上）と PSE（下）", "final settings (above) and the PSE (below)")
                                        : Say("転換点（上）と PSE（下）", "transition points (above) and the PSE (below)");
        yRange = {0.4, rows + 0.6};
    }
    guides.push_back(Guide(mainLength, yRange.first, mainLength, yRange.second));
    const std::string title = constant    ? Say("恒常法: 心理測定関数", "Constant stimuli: the psychometric function")
                              : staircase ? Say("階段法: 系列と反転", "Staircase: the tracks and their reversals")
                              : method == "adjustment"
                                  ? Say("調整法: 最終設定と PSE（95 % 信頼区間）", "Adjustment: final settings and the PSE (95 % CI)")
                                  : Say("極限法: 系列の転換点と PSE（95 % 信頼区間）",
                                        "Limits: transition points and the PSE (95 % CI)");
    return Json{
        {"title", title + "  (" + participant + ")"},
        {"series", std::move(series)},
        {"guides", std::move(guides)},
        {"xTitle", Say("比較刺激の長さ（px）", "comparison length (px)")},
        {"xRange", Json{low, high}},
        {"xTicks", LengthTicks(low, high)},
        {"yTitle", yTitle},
        {"yRange", Json{yRange.first, yRange.second}},
        {"yTicks", std::move(yTicks)},
    };
}

// The closing screen of a participant's session: the figure of their
// ratings and one of each classic method they did, and the lines of their
// PSEs (ClosingLines), as the desktop's closing screen gives them.
Json ClosingSummary(const RatingTally& tally, const std::string& participant)
{
    const Analysis analysis = Analyse(tally);
    Json figures = Json::array();
    if (std::optional<Json> ratings = RatingFigure(analysis, participant))
        figures.push_back(std::move(*ratings));
    std::vector<const MethodEstimate*> estimates;
    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        if (estimate.participant != participant)
            continue;
        if (!estimates.empty() && estimates.front()->method != estimate.method) {
            figures.push_back(MethodFigureJson(analysis, estimates, participant));
            estimates.clear();
        }
        estimates.push_back(&estimate);
    }
    if (!estimates.empty())
        figures.push_back(MethodFigureJson(analysis, estimates, participant));
    return Json{{"lines", ClosingLines(analysis, participant)}, {"figures", std::move(figures)}};
}

// What the methods' analysis keeps of a row of theirs, as the desktop's
// reader of results files keeps it.
MethodRow MethodRowOf(const ResultRow& row, std::int64_t line)
{
    static const std::size_t compLength = ParameterIndex(*FindParameter("comp-length"));
    return {row.method,    row.trial,     row.presentation, row.series, row.direction,
            static_cast<double>(row.values[compLength]), row.answer, row.reversal, line};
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
        std::map<std::int32_t, std::int64_t> lines; // each method trial's first row
        ReadResultsText(journal ? journal : "", journalName, [&](const ResultRow& row, std::int64_t line) {
            standing.add(row, journalName, line);
            if (row.method != "rating")
                lines.try_emplace(row.trial, line);
        });
        RatingTally tally;
        for (const auto& [trial, row] : standing.ratings()) {
            if (row.rating != 0)
                tally.add(row.participant, ConditionKey{row.kindIndex, row.values, 0}, row.rating, false);
        }
        MethodTally& methods = tally.methods();
        methods.beginSession();
        for (const auto& [trial, rows] : standing.presentations()) {
            for (const ResultRow& row : rows)
                methods.add(row.participant, ConditionKey{row.kindIndex, row.values, 0}, MethodRowOf(row, lines[trial]),
                            journalName);
        }
        tally.addViewing(record.participant, Viewing::Recorded(record.pixelPitchMm, record.viewingDistanceCm));
        return Reply(ClosingSummary(tally, record.participant));
    });
}
