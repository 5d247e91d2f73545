/*
 * Turns the analysis's estimates into figures by method and draws one figure with Qt Charts.
 * MethodFigures gathers the estimates, or puts a distribution in their place when a pooled method
 * has more participants than MethodDetailLimit. The SeriesChart constructor draws that
 * distribution if there is one and otherwise branches on the method's name: adjustment and limits
 * share a layout, staircase has its own, and any other name is drawn as constant stimuli. Each
 * branch first scans the estimates for its ranges, because the axes are made before the series
 * that attach to them.
 */
#include "plot/method_chart.h"

#include <QChart>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <QCategoryAxis>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

#include "experiment/report/method_outputs.h"
#include "language/language.h"
#include "plot/series_chart.h"

namespace mlstim {

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

void HideFromLegend(QChart* chart, QAbstractSeries* series)
{
    // The legend has markers only for series already in the chart, so this must be called after
    // the series is added.
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

// The colour of the n-th estimate of a figure: its figure kind's colour,
// darker or lighter by participant so that participants can be told apart.
QColor EstimateColour(const MethodEstimate& estimate, std::size_t index)
{
    const QColor base = KindColour(estimate.condition.kind);
    // Percentages for Qt's darker(), where 100 leaves the colour as it is. Values below 100 are
    // turned into lighter() factors: 70 becomes lighter(130) and 55 becomes lighter(145). The
    // sixth estimate starts the list again.
    static constexpr int shades[] = {100, 150, 70, 180, 55};
    const int shade = shades[index % std::size(shades)];
    return shade >= 100 ? base.darker(shade) : base.lighter(200 - shade);
}

// The range of some values with a margin, as an axis shows it.
struct Range {
    double low = 0, high = 0;
    bool any = false;
    void add(double value)
    {
        // The first value replaces the initial zeros, so lengths from 200 to 240 do not stretch
        // the range down to 0.
        low = any ? std::min(low, value) : value;
        high = any ? std::max(high, value) : value;
        any = true;
    }
    void pad(double share, double least)
    {
        // Values from 100 to 300 with a share of 0.08 become 84 to 316. When all values are equal,
        // least stands in for the span, so the axis never collapses: 100 alone with least 10
        // becomes 99.2 to 100.8.
        const double span = high > low ? high - low : least;
        low -= span * share;
        high += span * share;
    }
};

QString Interval(const IntervalEstimate& pse)
{
    // ciLow answers for both ends: ciHigh is read below without a test, so the two must be set
    // together. The full form reads like "12.3 [10.1, 14.5]".
    if (!pse.ciLow)
        return QString::number(pse.value, 'f', 1);
    return QString::number(pse.value, 'f', 1) + QStringLiteral(" [") + QString::number(*pse.ciLow, 'f', 1) +
           QStringLiteral(", ") + QString::number(*pse.ciHigh, 'f', 1) + QStringLiteral("]");
}

// A method's PSEs of every participant, a column per figure.
GroupFigure MethodDistribution(const Analysis& analysis, const std::string& method)
{
    GroupFigure figure;
    figure.title = Text(Say(MethodWords(method) + ": 参加者の PSE と平均（95 % 信頼区間）",
                            "The participants' PSEs by " + MethodWords(method) +
                                ", and their mean with its 95 % CI"));
    std::set<std::string_view> people;
    for (const MethodGroup& group : analysis.methods.groups) {
        if (group.method != method)
            continue;
        figure.columns.push_back({Text(MethodFigureName(analysis, group.condition)), group.condition.kind,
                                  group.mainLength, group.pses, group.pse.statistics});
        // A set, because one participant may appear in the groups of several figures and must be
        // counted once.
        people.insert(group.participants.begin(), group.participants.end());
    }
    figure.participants = people.size();
    return figure;
}

} // namespace

std::vector<MethodFigure> MethodFigures(const Analysis& analysis, const std::optional<std::string>& participant)
{
    // Who did each method, to know which pooled plots show distributions
    // before any estimate is copied.
    std::map<std::string, std::set<std::string_view>> people;
    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        if (!participant || estimate.participant == *participant)
            people[estimate.method].insert(estimate.participant);
    }
    std::vector<MethodFigure> figures;
    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        if (participant && estimate.participant != *participant)
            continue;
        // Only the last figure is compared, so the estimates must come grouped by method; a method
        // that came back after another one would start a second figure.
        const bool newMethod = figures.empty() || figures.back().method != estimate.method;
        if (newMethod)
            figures.push_back({estimate.method, {}, {}});
        // A chosen participant always gets the detailed plot. In the pooled view the limit itself
        // still counts as detailed; one participant more switches the method to its distribution,
        // which is built at the method's first estimate while the later ones are skipped.
        if (!participant && people[estimate.method].size() > MethodDetailLimit) {
            if (newMethod)
                figures.back().distribution = MethodDistribution(analysis, estimate.method);
            continue;
        }
        figures.back().estimates.emplace_back(
            Text(MethodFigureName(analysis, estimate.condition) + " " + estimate.participant), estimate);
    }
    for (MethodFigure& figure : figures) {
        const std::size_t count = people[figure.method].size();
        figure.subtitle = participant ? Text(*participant)
                                      : Text(Say("参加者 " + std::to_string(count) + " 人",
                                                 std::to_string(count) + (count == 1 ? " participant" : " participants")));
    }
    return figures;
}

SeriesChart::SeriesChart(const MethodFigure& figure)
    : m_scene(std::make_unique<QGraphicsScene>()), m_chart(new QChart)
{
    setUp();
    if (figure.distribution) {
        drawGroup(*figure.distribution);
        return;
    }
    const QString subtitle = QStringLiteral("  (") + figure.subtitle + QStringLiteral(")");
    // Puts both axes in the chart and returns the function through which the series are added. Qt
    // wants a series and its axes in the same chart before attachAxis, hence the order. The axis
    // pointers are captured by value because the returned function outlives this call.
    const auto axes = [&](QAbstractAxis* x, QAbstractAxis* y) {
        m_chart->addAxis(x, Qt::AlignBottom);
        m_chart->addAxis(y, Qt::AlignLeft);
        return [this, x, y](QAbstractSeries* series) {
            m_chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
        };
    };
    const auto valueAxis = [](double low, double high, const std::string& title) {
        auto* axis = new QValueAxis;
        axis->setRange(low, high);
        // This may widen the range to reach round tick values, so the axis can end up a little
        // longer than asked.
        axis->applyNiceNumbers();
        axis->setTitleText(Text(title));
        axis->setTitleFont(PlotFont(14));
        axis->setLabelsFont(PlotFont(12));
        return axis;
    };

    if (figure.method == "adjustment" || figure.method == "limits") {
        // A column per participant and figure: each setting (or transition
        // point), descending starts as squares and ascending as circles,
        // the PSE with its interval beside them, the main line dotted.
        const bool adjustment = figure.method == "adjustment";
        m_chart->setTitle(Text(adjustment ? Say("調整法: 最終設定と PSE（95 % 信頼区間）",
                                                "Adjustment: final settings and the PSE (95 % CI)")
                                          : Say("極限法: 系列の転換点と PSE（95 % 信頼区間）",
                                                "Limits: transition points and the PSE (95 % CI)")) +
                          subtitle);
        Range range;
        for (const auto& [name, estimate] : figure.estimates) {
            // The main length counts too, so that the dotted line stays in view even when the
            // settings all lie to one side of it.
            range.add(estimate.mainLength);
            for (const AdjustmentSetting& setting : estimate.settings)
                range.add(setting.length);
            if (estimate.limits) {
                for (const auto& transition : estimate.limits->transitions) {
                    if (transition)
                        range.add(*transition);
                }
            }
            if (estimate.pse) {
                // Without an interval the PSE itself is added in place of each end, which keeps
                // its marker inside the axis.
                range.add(estimate.pse->ciLow.value_or(estimate.pse->value));
                range.add(estimate.pse->ciHigh.value_or(estimate.pse->value));
            }
        }
        range.pad(0.08, 10);
        // Column i is centred on i + 1 and is one unit wide, so three estimates give an axis from
        // 0.5 to 3.5.
        const double left = 0.5, right = static_cast<double>(figure.estimates.size()) + 0.5;
        auto* xAxis = new QCategoryAxis;
        xAxis->setRange(left, right);
        xAxis->setStartValue(left);
        // Puts each label at its column's centre, the value given to append, instead of midway
        // between two such values.
        xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (std::size_t i = 0; i < figure.estimates.size(); ++i)
            xAxis->append(figure.estimates[i].first, static_cast<double>(i + 1));
        xAxis->setLabelsFont(PlotFont(12));
        const auto add = axes(xAxis, valueAxis(range.low, range.high,
                                               adjustment ? Say("比較刺激の長さ（px）", "comparison length (px)")
                                                          : Say("転換点（比較刺激の長さ, px）",
                                                                "transition point (comparison length, px)")));
        // The first non-empty series of each direction, kept so that a direction is named once in
        // the legend however many columns there are.
        QScatterSeries* legend[2] = {nullptr, nullptr};
        bool psesNamed = false;
        for (std::size_t i = 0; i < figure.estimates.size(); ++i) {
            const MethodEstimate& estimate = figure.estimates[i].second;
            const double x = static_cast<double>(i + 1);
            const QColor colour = KindColour(estimate.condition.kind);
            auto* main = new QLineSeries;
            main->append(x - 0.4, estimate.mainLength);
            main->append(x + 0.4, estimate.mainLength);
            main->setPen(QPen(QColor(96, 96, 96), 1.5, Qt::DotLine));
            add(main);
            HideFromLegend(m_chart, main);
            // Values by direction: [0] descending, [1] ascending.
            std::vector<double> values[2];
            for (const AdjustmentSetting& setting : estimate.settings)
                values[setting.ascending ? 1 : 0].push_back(setting.length);
            if (estimate.limits) {
                // The transitions run parallel to the series: transitions[s] belongs to series[s],
                // and there must be at least as many. A series without a transition adds no dot.
                for (std::size_t s = 0; s < estimate.series.size(); ++s) {
                    // The index is the reverse of the one for settings because the flag here says
                    // descending, not ascending.
                    if (estimate.limits->transitions[s])
                        values[estimate.series[s].descending ? 0 : 1].push_back(*estimate.limits->transitions[s]);
                }
            }
            for (int direction = 0; direction < 2; ++direction) {
                auto* dots = new QScatterSeries;
                dots->setMarkerShape(direction == 0 ? QScatterSeries::MarkerShapeRectangle
                                                    : QScatterSeries::MarkerShapeCircle);
                dots->setMarkerSize(8);
                dots->setColor(colour.lighter(140));
                dots->setBorderColor(colour);
                // Each direction spreads over a tenth of a column, left of the PSE. Three
                // descending values in column 1 lie at 0.75, 0.80 and 0.85, and ascending ones
                // start at 0.9. Taking the size as at least 2 keeps the divisor from being zero,
                // so a single value sits at the start of its strip.
                const double offset = direction == 0 ? -0.25 : -0.1;
                for (std::size_t k = 0; k < values[direction].size(); ++k)
                    dots->append(x + offset + 0.1 * static_cast<double>(k) /
                                                  static_cast<double>(std::max<std::size_t>(values[direction].size(), 2) - 1),
                                 values[direction][k]);
                add(dots);
                // An empty series must not claim the name, or the legend would show a direction
                // before any dot of it is drawn.
                if (legend[direction] || values[direction].empty()) {
                    HideFromLegend(m_chart, dots);
                } else {
                    legend[direction] = dots;
                    dots->setName(Text(direction == 0 ? Say("下降（上から）", "descending (from above)")
                                                      : Say("上昇（下から）", "ascending (from below)")));
                }
            }
            if (estimate.pse) {
                if (estimate.pse->ciLow) {
                    const double low = *estimate.pse->ciLow, high = *estimate.pse->ciHigh;
                    auto* interval = new QLineSeries;
                    // One unbroken line draws the whole error bar: the lower cap from left to
                    // right, back to its middle, up to the high end, then the upper cap. Going
                    // back over a stretch saves separate series for the caps.
                    for (const auto& [bx, by] : {std::pair{x + 0.2, low}, {x + 0.3, low}, {x + 0.25, low},
                                                 {x + 0.25, high}, {x + 0.2, high}, {x + 0.3, high}})
                        interval->append(bx, by);
                    interval->setPen(QPen(colour, 2.5));
                    add(interval);
                    HideFromLegend(m_chart, interval);
                }
                // One participant and figure: the PSE's numbers in the
                // legend; several: one entry for all (the axis names the
                // columns, the table gives the numbers).
                auto* pse = new QScatterSeries;
                if (figure.estimates.size() == 1)
                    pse->setName(figure.estimates[i].first + QStringLiteral(": PSE ") + Interval(*estimate.pse));
                else if (!psesNamed)
                    pse->setName(Text(Say("PSE（95 % 信頼区間）", "PSE (95 % CI)")));
                pse->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
                pse->setMarkerSize(13);
                pse->setColor(colour);
                pse->setBorderColor(colour);
                pse->append(x + 0.25, estimate.pse->value);
                add(pse);
                // With several estimates only the first that has a PSE carries the shared name;
                // the unnamed ones after it would leave blank legend entries.
                if (pse->name().isEmpty())
                    HideFromLegend(m_chart, pse);
                psesNamed = true;
            }
        }
        return;
    }

    if (figure.method == "staircase") {
        // Each track's lengths presentation by presentation, its reversals
        // marked; the PSE dashed.
        m_chart->setTitle(Text(Say("階段法: 系列と反転", "Staircase: the tracks and their reversals")) + subtitle);
        Range xs, ys;
        for (const auto& [name, estimate] : figure.estimates) {
            ys.add(estimate.mainLength);
            for (const StaircasePresentation& p : estimate.tracks)
                ys.add(p.length);
        }
        // Starting at 1 gives the axis a width, from 0.5 to 1.5, even when there are no
        // presentations.
        std::size_t longest = 1;
        for (const auto& [name, estimate] : figure.estimates) {
            // Counted afresh for each estimate, so that equal track numbers in two estimates are
            // not added together.
            std::map<std::int32_t, std::size_t> counts;
            for (const StaircasePresentation& p : estimate.tracks)
                longest = std::max(longest, ++counts[p.track]);
        }
        ys.pad(0.08, 10);
        auto* xAxis = valueAxis(0.5, static_cast<double>(longest) + 0.5,
                                Say("系列の中での提示の番号", "presentation within the track"));
        xAxis->setLabelFormat(QStringLiteral("%d"));
        const auto add =
            axes(xAxis, valueAxis(ys.low, ys.high, Say("比較刺激の長さ（px）", "comparison length (px)")));
        bool reversalNamed = false;
        for (std::size_t i = 0; i < figure.estimates.size(); ++i) {
            const auto& [name, estimate] = figure.estimates[i];
            const QColor colour = EstimateColour(estimate, i);
            std::map<std::int32_t, QLineSeries*> lines;
            auto* reversals = new QScatterSeries;
            reversals->setMarkerSize(9);
            reversals->setColor(colour);
            reversals->setBorderColor(Qt::black);
            std::map<std::int32_t, double> along;
            for (const StaircasePresentation& p : estimate.tracks) {
                // A reference into the map, so the line made at a track's first presentation is
                // stored there and found again at the next one.
                QLineSeries*& line = lines[p.track];
                if (!line) {
                    line = new QLineSeries;
                    line->setPen(QPen(colour, 1.5));
                }
                // The position counts within the track, not within the session: presentations of
                // tracks 0, 1, 0 get x = 1, 1, 2. A new entry starts at zero, so the first
                // presentation is number 1, matching the axis title.
                const double x = ++along[p.track];
                line->append(x, p.length);
                if (p.reversal)
                    reversals->append(x, p.length);
            }
            bool named = false;
            // The map goes by track number, so the lowest track carries the estimate's name and
            // PSE in the legend and the others stay unlisted.
            for (const auto& [track, line] : lines) {
                add(line);
                if (named) {
                    HideFromLegend(m_chart, line);
                } else {
                    line->setName(name + (estimate.pse ? QStringLiteral(": PSE ") + Interval(*estimate.pse) : QString()));
                    named = true;
                }
            }
            add(reversals);
            // One entry explains the reversal marks of all estimates.
            if (reversalNamed) {
                HideFromLegend(m_chart, reversals);
            } else {
                reversals->setName(Text(Say("反転", "reversals")));
                reversalNamed = true;
            }
            if (estimate.pse) {
                auto* pse = new QLineSeries;
                // Spans the axis range asked for above, from half a step before the first
                // presentation to half a step after the longest track's last.
                pse->append(0.5, estimate.pse->value);
                pse->append(static_cast<double>(longest) + 0.5, estimate.pse->value);
                pse->setPen(QPen(colour, 1.5, Qt::DashLine));
                add(pse);
                HideFromLegend(m_chart, pse);
            }
        }
        return;
    }

    // Constant stimuli: the proportion answered "the comparison looks
    // longer" at each length, the fitted function as a curve, the PSE with
    // its interval at one half.
    m_chart->setTitle(Text(Say("恒常法: 心理測定関数", "Constant stimuli: the psychometric function")) + subtitle);
    Range xs;
    for (const auto& [name, estimate] : figure.estimates) {
        xs.add(estimate.mainLength);
        for (const PsychometricPoint& point : estimate.points)
            xs.add(point.x);
    }
    xs.pad(0.05, 10);
    auto* yAxis = valueAxis(0, 1, Say("「比較刺激が長い」の割合", "proportion \"the comparison looks longer\""));
    // Set again because valueAxis rounds the range and may change the ticks; a proportion must run
    // from exactly 0 to 1, and six ticks then fall at 0, 0.2 and so on up to 1.
    yAxis->setRange(0, 1);
    yAxis->setTickCount(6);
    const auto add = axes(valueAxis(xs.low, xs.high, Say("比較刺激の長さ（px）", "comparison length (px)")), yAxis);
    for (std::size_t i = 0; i < figure.estimates.size(); ++i) {
        const auto& [name, estimate] = figure.estimates[i];
        const QColor colour = EstimateColour(estimate, i);
        auto* dots = new QScatterSeries;
        dots->setMarkerSize(8);
        dots->setColor(colour.lighter(140));
        dots->setBorderColor(colour);
        // Both counts are converted before dividing, which keeps the fraction: 7 answers out of 10
        // give 0.7.
        for (const PsychometricPoint& point : estimate.points)
            dots->append(point.x, static_cast<double>(point.comparison) / static_cast<double>(point.n));
        add(dots);
        // Hidden for now, since a fitted curve will carry the estimate's name; the branch without
        // a fit shows this marker again.
        HideFromLegend(m_chart, dots);
        const PsychometricResult* fit = estimate.constant ? &*estimate.constant : nullptr;
        // Two things may be missing, the result itself or the fit inside it, and both lead to the
        // branch that shows the dots with the estimate's note.
        if (fit && fit->fit) {
            auto* curve = new QLineSeries;
            constexpr int Steps = 120;
            // Both ends are included, so 121 points make 120 segments. They cover the padded
            // range, and the curve runs a little past the shortest and longest tested lengths.
            for (int k = 0; k <= Steps; ++k) {
                const double x = xs.low + (xs.high - xs.low) * k / Steps;
                curve->append(x, ComparisonLongerProbability(*fit->fit, x));
            }
            curve->setPen(QPen(colour, 2));
            curve->setName(name + (estimate.pse ? QStringLiteral(": PSE ") + Interval(*estimate.pse) : QString()));
            add(curve);
        } else {
            dots->setName(name + QStringLiteral(": ") + Text(estimate.note));
            for (QLegendMarker* marker : m_chart->legend()->markers(dots))
                marker->setVisible(true);
        }
        if (estimate.pse && estimate.pse->ciLow) {
            auto* interval = new QLineSeries;
            // Drawn at one half because the PSE is the length at which both answers are equally
            // likely.
            interval->append(*estimate.pse->ciLow, 0.5);
            interval->append(*estimate.pse->ciHigh, 0.5);
            interval->setPen(QPen(colour, 2.5));
            add(interval);
            HideFromLegend(m_chart, interval);
        }
    }
    auto* main = new QLineSeries;
    // front() needs at least one estimate. MethodFigures sees to that: a figure it makes without a
    // distribution receives an estimate in the same turn of the loop.
    main->append(figure.estimates.front().second.mainLength, 0);
    main->append(figure.estimates.front().second.mainLength, 1);
    main->setPen(QPen(QColor(96, 96, 96), 1.5, Qt::DotLine));
    add(main);
    HideFromLegend(m_chart, main);
}

} // namespace mlstim
