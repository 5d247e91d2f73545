#pragma once

// What a series figure shows, without a toolkit: which series, its axes,
// each series' line, PSE and colour. The desktop's charts and the browser's
// closing plot draw the same figure from it.

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "experiment/analysis/analysis.h"
#include "experiment/report/numbers.h"
#include "experiment/report/names.h"
#include "language/language.h"
#include "stimulus/fields.h"
#include "stimulus/parameters.h"

namespace mlstim {

// The series of an analysis, pooled (no participant) or of one participant,
// one group per parameter they run along: comparison length first (it
// carries the PSEs), the others in the order their first series comes.
inline std::vector<std::vector<SeriesResult>> SeriesByParameter(const Analysis& analysis,
                                                               const std::optional<std::string>& participant)
{
    const std::vector<SeriesResult>& all = participant ? analysis.participantSeries : analysis.series;
    std::vector<std::vector<SeriesResult>> figures;
    for (const SeriesResult& series : all) {
        if (series.participant != participant)
            continue;
        auto figure = std::find_if(figures.begin(), figures.end(), [&](const std::vector<SeriesResult>& one) {
            return one.front().series.parameter == series.series.parameter;
        });
        if (figure == figures.end())
            figure = figures.insert(figures.end(), std::vector<SeriesResult>{});
        figure->push_back(series);
    }
    std::stable_sort(figures.begin(), figures.end(), [](const auto& a, const auto& b) {
        return IsComparisonLengthSeries(a.front().series) && !IsComparisonLengthSeries(b.front().series);
    });
    return figures;
}

// The axes' titles: "comp-length — 比較刺激の横の長さ" and the score's.
inline std::string ParameterAxisTitle(const Parameter& parameter)
{
    return std::string(parameter.name) + " — " + ParameterWords(parameter);
}

inline std::string ScoreAxisTitle()
{
    return Say("平均評定値 ± SE", "mean score ± SE");
}

struct SeriesAxes {
    double low = 0, high = 0;       // the parameter's axis
    double span = 1;                 // of the tested values (1 for a single one)
    double bottom = -3.5, top = 3.5; // the score's axis
    std::vector<double> ticks;      // along the parameter's axis
};

// The scores run from -3 to +3; a mean's error bar may reach beyond, and the
// axis grows to show it whole. The parameter's axis spans the tested values
// with a twentieth of their span on each side, and has a tick at every
// tested value, so each point stands on a labelled tick; only where more
// than 16 values would crowd it, ticks at round values (1, 2 or 5 times a
// power of ten), some six of them.
inline SeriesAxes SeriesAxesOf(const std::vector<SeriesResult>& series)
{
    constexpr std::size_t MaxLabelledLevels = 16;
    SeriesAxes axes;
    bool first = true;
    std::set<double> levels;
    for (const SeriesResult& one : series) {
        for (std::size_t i = 0; i < one.points.size(); ++i) {
            const SeriesPoint& point = one.points[i];
            levels.insert(point.x);
            axes.low = first ? point.x : std::min(axes.low, point.x);
            axes.high = first ? point.x : std::max(axes.high, point.x);
            first = false;
            const double se = one.summaries[i].se.value_or(0);
            axes.bottom = std::min(axes.bottom, point.mean - se - 0.2);
            axes.top = std::max(axes.top, point.mean + se + 0.2);
        }
    }
    const double span = axes.high > axes.low ? axes.high - axes.low : 1;
    axes.span = span;
    axes.low -= span * 0.05;
    axes.high += span * 0.05;
    axes.ticks.assign(levels.begin(), levels.end());
    if (axes.ticks.size() > MaxLabelledLevels) {
        const double rough = span / 6, power = std::pow(10.0, std::floor(std::log10(rough)));
        const double step = rough <= power       ? power
                            : rough <= 2 * power ? 2 * power
                            : rough <= 5 * power ? 5 * power
                                                 : 10 * power;
        axes.ticks.clear();
        for (double tick = std::ceil(axes.low / step) * step; tick <= axes.high; tick += step)
            axes.ticks.push_back(tick);
    }
    return axes;
}

// The line drawn through a series, with its name in the legend: the
// model's expected score across the axis where the model is fitted
// ("inward（モデル）"), else the points joined (name: the series' name).
struct PlottedLine {
    std::string name;
    std::vector<std::pair<double, double>> points;
};

inline PlottedLine PlottedLineOf(const SeriesResult& series, const std::string& name, const SeriesAxes& axes)
{
    PlottedLine line{name, {}};
    if (series.pse && series.pse->probit.fit) {
        line.name += Say("（モデル）", " (model)");
        constexpr int Steps = 200;
        for (int i = 0; i <= Steps; ++i) {
            const double x = axes.low + (axes.high - axes.low) * i / Steps;
            line.points.emplace_back(x, ExpectedScore(*series.pse->probit.fit, x));
        }
    } else {
        for (const SeriesPoint& point : series.points)
            line.points.emplace_back(point.x, point.mean);
    }
    return line;
}

// A series' PSE on its plot: the model's with its 95 % interval, or where
// there is none the interpolated one, and its label in the legend,
// "PSE inward = 148.2 [144.1, 152.3]" (name: the series' name).
struct PlottedPse {
    double value = 0;
    std::optional<std::pair<double, double>> interval;
    std::string label;
};

inline std::optional<PlottedPse> PlottedPseOf(const SeriesResult& series, const std::string& name)
{
    if (!series.pse)
        return std::nullopt;
    PlottedPse plotted;
    if (const std::optional<ProbitPse>& model = series.pse->probit.pse) {
        plotted.value = model->value;
        plotted.interval = std::pair{model->ciLow, model->ciHigh};
    } else if (series.pse->interpolated.value) {
        plotted.value = *series.pse->interpolated.value;
    } else {
        return std::nullopt;
    }
    plotted.label = "PSE " + name + " = " + FixedOrDash(plotted.value, 1);
    if (plotted.interval)
        plotted.label += " [" + FixedOrDash(plotted.interval->first, 1) + ", " + FixedOrDash(plotted.interval->second, 1) + "]";
    else
        plotted.label += Say("（補間）", " (interpolated)");
    return plotted;
}

// A group plot draws each participant's value as a point up to
// StripLimit participants in a column: a class, or a few classes, where
// every student can find their own dot. Beyond that the points would
// hide each other and the plot's file would grow with the class, so the
// column becomes a box plot of a fixed size.
inline constexpr std::size_t StripLimit = 300;

// Where the k-th point of a strip lies across its column, in [-0.5, 0.5):
// the fractional parts of k times the golden ratio, which spread any
// number of points evenly without a random generator, so that equal
// values stay visible and every run draws the same plot.
inline double StripOffset(std::size_t k)
{
    constexpr double Golden = 0.6180339887498949;
    const double along = static_cast<double>(k) * Golden;
    return along - std::floor(along) - 0.5;
}

// A box plot's figures: the quartiles (R's default, linear between order
// statistics), the whiskers at the furthest values within 1.5 times the
// interquartile range of the box (Tukey's), and how many values lie beyond
// them; those are counted rather than drawn, so that the plot keeps its size.
struct BoxSummary {
    double lowWhisker = 0, lowQuartile = 0, median = 0, highQuartile = 0, highWhisker = 0;
    std::size_t beyond = 0;
};

// The box of some values (none for no values).
inline std::optional<BoxSummary> BoxOf(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const auto quantile = [&](double p) {
        const double at = p * static_cast<double>(values.size() - 1);
        const std::size_t below = static_cast<std::size_t>(std::floor(at));
        const std::size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
    };
    BoxSummary box;
    box.lowQuartile = quantile(0.25);
    box.median = quantile(0.5);
    box.highQuartile = quantile(0.75);
    const double reach = 1.5 * (box.highQuartile - box.lowQuartile);
    const auto low = std::lower_bound(values.begin(), values.end(), box.lowQuartile - reach);
    const auto high = std::upper_bound(values.begin(), values.end(), box.highQuartile + reach);
    box.lowWhisker = *low;
    box.highWhisker = *(high - 1);
    box.beyond = static_cast<std::size_t>((low - values.begin()) + (values.end() - high));
    return box;
}

// Each figure kind's colour in the plots, as #rrggbb.
inline const char* KindColourName(std::int32_t kind)
{
    switch (kind) {
    case FigureKind::InwardOnly:
        return "#1f77b4";
    case FigureKind::OutwardOnly:
        return "#d62728";
    case FigureKind::StackedPair:
        return "#2ca02c";
    case FigureKind::Brentano:
        return "#9467bd";
    default:
        return "#7f7f7f";
    }
}

} // namespace mlstim
