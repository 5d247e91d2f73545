/*
 * Draws an AnswerFigure as a dot-and-whisker chart, one column per distinct figure name and one
 * coloured dot series per method. A first pass over the rows collects the columns, the methods and
 * the vertical range; the axes are built from these, and a second pass per method places its dots.
 * Rows without statistics add no value to the range and get no dot, though their figure still has
 * its column. Painting to an image or SVG is left to the other SeriesChart members.
 */
#include "plot/overview_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <map>

#include "experiment/analysis/method_analysis.h"
#include "language/language.h"
#include "plot/series_chart.h"

namespace mlstim {

namespace {

// One colour per method, the same on every figure.
QColor MethodColour(const std::string& method)
{
    static const QColor colours[] = {QColor(0, 0, 0), QColor(0, 114, 178), QColor(213, 94, 0), QColor(0, 158, 115),
                                     QColor(204, 121, 167), QColor(120, 120, 120)};
    // Orders past the table share its last colour, the grey: an order of 7 gives min(7, 5) = 5.
    return colours[std::min<std::size_t>(static_cast<std::size_t>(MethodOrder(method)), std::size(colours) - 1)];
}

} // namespace

SeriesChart::SeriesChart(const AnswerFigure& figure)
    : m_scene(std::make_unique<QGraphicsScene>()), m_chart(new QChart)
{
    setUp();
    m_chart->setTitle(QString::fromStdString(
        Say("錯視量（PSE − 主線の長さ）と 95 % 信頼区間", "The illusion (PSE minus the main line) with its 95 % CI")));
    // The figures in the rows' order, and the methods with a group figure
    // somewhere, in theirs: a method without one has no dot to name.
    std::vector<std::string> figures, methods;
    // Linear searches instead of a set keep the order of first appearance, which becomes the
    // left-to-right order of the columns.
    for (const AnswerRow& row : figure.rows) {
        if (std::find(figures.begin(), figures.end(), row.figure) == figures.end())
            figures.push_back(row.figure);
        if (row.pixels.statistics && std::find(methods.begin(), methods.end(), row.method) == methods.end())
            methods.push_back(row.method);
    }
    std::stable_sort(methods.begin(), methods.end(),
                     [](const std::string& a, const std::string& b) { return MethodOrder(a) < MethodOrder(b); });

    double bottom = 0, top = 0; // 0 always shows
    for (const AnswerRow& row : figure.rows) {
        if (const auto& s = row.pixels.statistics) {
            // Without an interval the mean stands in for its ends, so a lone dot still widens the
            // range.
            bottom = std::min({bottom, s->mean, s->ciLow.value_or(s->mean)});
            top = std::max({top, s->mean, s->ciHigh.value_or(s->mean)});
        }
    }
    // The span is taken before either end moves, so both margins are equal: -10 to 40 gives 50, a
    // margin of 4, and a range of -14 to 44. The fallback of 10 keeps the axis from collapsing
    // when no value differs from 0.
    const double span = top > bottom ? top - bottom : 10;
    bottom -= span * 0.08;
    top += span * 0.08;

    auto* xAxis = new QCategoryAxis;
    // Column i is centred on i + 1, and the half unit at either end gives the outer columns the
    // same room as the inner ones.
    const double left = 0.5, right = static_cast<double>(figures.size()) + 0.5;
    xAxis->setRange(left, right);
    xAxis->setStartValue(left);
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (std::size_t i = 0; i < figures.size(); ++i)
        xAxis->append(QString::fromStdString(figures[i]), static_cast<double>(i + 1));
    xAxis->setLabelsFont(PlotFont(13));
    auto* yAxis = new QValueAxis;
    yAxis->setRange(bottom, top);
    yAxis->applyNiceNumbers();
    yAxis->setTitleText(QString::fromStdString(Say("錯視量 px", "illusion px")));
    yAxis->setTitleFont(PlotFont(14));
    yAxis->setLabelsFont(PlotFont(12));
    m_chart->addAxis(xAxis, Qt::AlignBottom);
    m_chart->addAxis(yAxis, Qt::AlignLeft);
    // The series has to be in the chart before an axis can be attached or a legend marker found,
    // so addSeries comes first. The chart then owns the series.
    const auto add = [&](QAbstractSeries* series, bool inLegend) {
        m_chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
        if (!inLegend) {
            for (QLegendMarker* marker : m_chart->legend()->markers(series))
                marker->setVisible(false);
        }
    };

    auto* zero = new QLineSeries;
    zero->append(left, 0);
    zero->append(right, 0);
    zero->setPen(QPen(QColor(96, 96, 96), 1.5, Qt::DotLine));
    add(zero, false);

    // Each method's dots sit at the same place within every figure's
    // column, so that a method reads along the chart.
    const double width = 0.6;
    // Three methods get -0.3, 0 and 0.3. A single one stays in the middle, which also avoids
    // dividing by zero.
    const auto offset = [&](std::size_t m) {
        return methods.size() > 1 ? -width / 2 + width * static_cast<double>(m) / static_cast<double>(methods.size() - 1)
                                  : 0.0;
    };
    for (std::size_t m = 0; m < methods.size(); ++m) {
        const QColor colour = MethodColour(methods[m]);
        auto* dots = new QScatterSeries;
        dots->setName(QString::fromStdString(MethodWords(methods[m])));
        dots->setMarkerSize(11);
        dots->setColor(colour);
        dots->setBorderColor(colour);
        for (const AnswerRow& row : figure.rows) {
            const auto& s = row.pixels.statistics;
            if (row.method != methods[m] || !s)
                continue;
            const auto place = std::find(figures.begin(), figures.end(), row.figure) - figures.begin();
            const double x = static_cast<double>(place + 1) + offset(m);
            dots->append(x, s->mean);
            // Equal values have no interval: the dot stands alone.
            if (s->ciLow) {
                auto* whisker = new QLineSeries;
                // One unbroken line draws the lower cap, the stem and the upper cap. ciHigh is
                // read on the strength of ciLow alone, so the two must be set together.
                for (const auto& [wx, wy] : {std::pair{x - 0.03, *s->ciLow}, {x + 0.03, *s->ciLow}, {x, *s->ciLow},
                                             {x, *s->ciHigh}, {x - 0.03, *s->ciHigh}, {x + 0.03, *s->ciHigh}})
                    whisker->append(wx, wy);
                whisker->setPen(QPen(colour, 2));
                add(whisker, false);
            }
        }
        // Added after the method's whiskers so that the dots are painted over them.
        add(dots, true);
    }
}

} // namespace mlstim
