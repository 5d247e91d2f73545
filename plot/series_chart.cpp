/*
 * Builds Qt charts from analysed results, paints them to PNG and SVG, and writes the files.
 * SeriesFigures and GroupFigureOf turn an Analysis into plain figure data; a SeriesChart
 * constructor turns one such figure into axes and series inside a graphics scene. Both render and
 * svg first call layOut, because the chart's geometry depends on the size asked for.
 * WriteChartFiles runs the two in turn and passes the SVG through WholeSvgText, while
 * ParticipantPlot goes from a results file straight to an image. Colours come from the series'
 * kind and fonts from PlotFont, so the plots match one another.
 */
#include "plot/series_chart.h"

#include <QApplication>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "experiment/report/names.h"
#include "experiment/design/rating_scale.h"
#include "experiment/analysis/results_analysis.h"
#include "language/language.h"
#include "files/file_write.h"
#include "experiment/report/series_figure.h"

namespace mlstim {

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Works only after the series was added to the chart: before that the legend has no marker for it,
// and the loop would do nothing.
void HideFromLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

// Turns a write error into an Error whose message starts with the path, so that the user learns
// which of the two plot files failed.
void Write(const std::string& path, const QByteArray& bytes)
{
    try {
        WriteFileSafely(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size())));
    } catch (const EWriteError& error) {
        throw Error(path + ": " + error.message());
    }
}

// The categories' words on the score axis, in the session's language.
QString CategoryWords(const RatingCategory& category)
{
    return Text(CategoryAxisLabel(category));
}

} // namespace

// Qt's SVG writer breaks a line of text into runs wherever the text layout
// changes script (kanji, kana, Latin), each a <text> of its own at its own
// x, and names only the font family it drew with. A reader without that
// font sees the runs overlap or gaps open. Consecutive runs of one line
// (the same attributes and baseline, nothing but white space between)
// become one <text> holding the whole string at the first run's x, and
// every font family ends in the generic sans-serif.
QByteArray WholeSvgText(const QByteArray& svg)
{
    // The groups are the attributes before x, then x, y, the attributes after y, and the text. The
    // text may hold no '<', so an element with nested markup does not match and is copied through
    // unchanged.
    static const QRegularExpression run(
        QStringLiteral(R"re(<text ([^>]*?) x="([^"]*)" y="([^"]*)"([^>]*)>([^<]*)</text>)re"));
    const QString in = QString::fromUtf8(svg);
    QString out;
    qsizetype copied = 0;
    QString head, x, y, tail, content;
    bool open = false;
    // Writes out the run being collected. It is held back until the next match shows whether more
    // text belongs to it.
    const auto close = [&] {
        out += QStringLiteral("<text ") + head + QStringLiteral(" x=\"") + x + QStringLiteral("\" y=\"") + y +
               QStringLiteral("\"") + tail + QStringLiteral(">") + content + QStringLiteral("</text>");
    };
    for (auto matches = run.globalMatch(in); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const QString between = in.mid(copied, match.capturedStart() - copied);
        // Two runs on one baseline, "PSE " at x = 10 and "(px)" at x = 42, become "PSE (px)" at x
        // = 10. The second x is dropped, so the reader's own font decides where the rest of the
        // string falls.
        if (open && between.trimmed().isEmpty() && match.captured(1) == head && match.captured(3) == y &&
            match.captured(4) == tail) {
            content += match.captured(5);
        } else {
            if (open)
                close();
            // Whatever stood between two separate runs goes out after the finished run and before
            // the new one, which keeps the document's order. Between joined runs it was white
            // space and is left out.
            out += between;
            head = match.captured(1);
            x = match.captured(2);
            y = match.captured(3);
            tail = match.captured(4);
            content = match.captured(5);
            open = true;
        }
        // Moves past the match in both branches; otherwise the next gap would contain this run's
        // markup again.
        copied = match.capturedEnd();
    }
    // The last run has no later match to push it out, so it is written here, before the remainder
    // of the document.
    if (open)
        close();
    out += in.mid(copied);
    // A value with a quote or a comma does not match, so a list that already has its fallback is
    // left as it is. font-family="IPAGothic" becomes font-family="'IPAGothic', sans-serif".
    static const QRegularExpression family(QStringLiteral(R"re(font-family="([^"',]*)")re"));
    out.replace(family, QStringLiteral(R"re(font-family="'\1', sans-serif")re"));
    return out.toUtf8();
}

// Sizes are in pixels, not points, so text keeps its proportion to the plot whatever the screen's
// resolution. The second family serves where the first is not installed.
QFont PlotFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setPixelSize(pixelSize);
    return font;
}

QColor KindColour(std::int32_t kind)
{
    return QColor(QString::fromLatin1(KindColourName(kind)));
}

namespace {

// The subtitle of a pooled figure: the participants whose ratings it
// holds, which are not every participant read when some rated other
// conditions or did only the classic methods.
QString PooledSubtitle(const Analysis& analysis, const std::vector<SeriesResult>& series)
{
    // A set, since one person usually appears under several conditions and must count once. It
    // holds views into the analysis, which has to outlive it.
    std::set<std::string_view> people;
    for (const SeriesResult& one : series) {
        for (const ConditionKey& key : one.series.conditions) {
            // The binary search relies on analysis.conditions being sorted by condition with the
            // same operator<.
            const auto found = std::lower_bound(
                analysis.conditions.begin(), analysis.conditions.end(), key,
                [](const ConditionResult& result, const ConditionKey& wanted) { return result.condition < wanted; });
            // lower_bound gives the first condition not less than the key, which may be a
            // different one, hence the comparison. A condition absent from the analysis adds
            // nobody.
            if (found == analysis.conditions.end() || found->condition != key)
                continue;
            for (const auto& [participant, counts] : found->byParticipant)
                people.insert(participant);
        }
    }
    const std::string count = std::to_string(people.size());
    return Text(Say("全員の評定, " + count + " 人",
                    "pooled, " + count + (people.size() == 1 ? " participant" : " participants")));
}

QString ParticipantCount(std::size_t count)
{
    return Text(Say(std::to_string(count) + " 人",
                    std::to_string(count) + (count == 1 ? " participant" : " participants")));
}

} // namespace

// Gives one figure per group of series returned by SeriesByParameter. Without a participant the
// ratings are pooled, and the subtitle counts the people behind them.
std::vector<SeriesFigure> SeriesFigures(const Analysis& analysis, const std::optional<std::string>& participant)
{
    std::vector<SeriesFigure> figures;
    for (std::vector<SeriesResult>& series : SeriesByParameter(analysis, participant)) {
        // The whole group shares one parameter, so its first series speaks for it; a group must
        // therefore not be empty.
        const std::size_t parameter = series.front().series.parameter;
        // Has to be made before the series are moved into the figure below, as PooledSubtitle
        // reads them.
        QString subtitle = participant ? Text(*participant) : PooledSubtitle(analysis, series);
        figures.push_back(SeriesFigure{parameter, std::move(series), std::move(subtitle)});
    }
    return figures;
}

// Makes one column per group series, in the analysis's order, and returns nothing when no column
// has a participant.
std::optional<GroupFigure> GroupFigureOf(const Analysis& analysis)
{
    GroupFigure figure;
    std::set<std::string_view> people;
    for (const GroupSeries& group : analysis.group) {
        GroupFigure::Column column;
        column.name = Text(GroupSeriesWords(analysis, group));
        // group.series is an index into analysis.series, so both must come from the same analysis.
        column.kind = analysis.series[group.series].series.Kind();
        column.mainLength = group.mainLength;
        column.pses = group.pses;
        column.mean = group.pse.statistics;
        people.insert(group.participants.begin(), group.participants.end());
        figure.columns.push_back(std::move(column));
    }
    if (people.empty())
        return std::nullopt;
    // Counts distinct people across the columns: 12 who appear in each of three columns are 12,
    // not 36.
    figure.participants = people.size();
    return figure;
}

// The note explains only the forms that occur in the figure. The test against StripLimit has to
// agree with the one in drawGroup, or the text would describe a box where dots are drawn.
QString GroupFigureNote(const GroupFigure& figure)
{
    bool strip = false, box = false;
    std::string outside;
    for (const GroupFigure::Column& column : figure.columns) {
        // A column of exactly StripLimit values is still a strip. An empty one is neither strip
        // nor box and adds no sentence.
        strip = strip || (!column.pses.empty() && column.pses.size() <= StripLimit);
        if (column.pses.size() <= StripLimit)
            continue;
        box = true;
        // Each box column is listed with its count of values beyond the whiskers, zero included,
        // since those values are not drawn. BoxOf can be dereferenced because the column has more
        // than StripLimit values.
        outside += (outside.empty() ? "" : ", ") + column.name.toStdString() + " " +
                   std::to_string(BoxOf(column.pses)->beyond) + Say(" 人", "");
    }
    const std::string limit = std::to_string(StripLimit);
    std::string note = Say("四角は平均、縦線はその 95 % 信頼区間、点線は主線の長さ。",
                           "The square is the mean, the bar its 95 % CI, the dotted line the main line's length.");
    if (strip)
        note += Say(limit + " 人までの列は 1 人 1 点。", " Columns of up to " + limit + ": a dot per participant.");
    if (box)
        note += Say(limit + " 人を超える列は箱ひげ図: 箱は四分位、中の線は中央値、ひげは箱から四分位範囲の 1.5 倍以内の"
                            "最も遠い値まで。ひげの外: " + outside + "。",
                    " Columns of over " + limit + ": a box plot, the box between the quartiles, the line in it the "
                    "median, the whiskers reaching the furthest values within 1.5 times the interquartile range; "
                    "outside them: " + outside + ".");
    return Text(note);
}

SeriesChart::SeriesChart(const GroupFigure& figure)
    : m_scene(std::make_unique<QGraphicsScene>()), m_chart(new QChart)
{
    setUp();
    drawGroup(figure);
}

// Works in two passes: the first chooses strip or box per column and finds the range, the second
// draws with the finished axes. Within a column the distribution lies left of the centre and the
// mean right of it, so that they don't cover each other.
void SeriesChart::drawGroup(const GroupFigure& figure)
{
    const QString title = figure.title.isEmpty()
                              ? Text(Say("参加者のモデルの PSE と平均（95 % 信頼区間）",
                                         "The participants' model PSEs, and their mean with its 95 % CI"))
                              : figure.title;
    m_chart->setTitle(title + QStringLiteral("  (") + ParticipantCount(figure.participants) + QStringLiteral(")"));
    // Each column as a strip of dots or as a box, and the axis's range.
    std::vector<std::optional<BoxSummary>> boxes;
    double bottom = 0, top = 0;
    bool first = true;
    // The first value replaces the initial zeros. PSEs are lengths, and an axis forced down to 0
    // would squeeze their differences together.
    const auto extend = [&](double value) {
        bottom = first ? value : std::min(bottom, value);
        top = first ? value : std::max(top, value);
        first = false;
    };
    for (const GroupFigure::Column& column : figure.columns) {
        extend(column.mainLength);
        // One entry per column, empty for a strip, so that boxes[i] belongs to figure.columns[i]
        // in the drawing loop.
        boxes.push_back(column.pses.size() > StripLimit ? BoxOf(column.pses) : std::nullopt);
        if (boxes.back()) {
            // A box reaches only as far as its whiskers; values beyond them neither appear nor
            // stretch the axis.
            extend(boxes.back()->lowWhisker);
            extend(boxes.back()->highWhisker);
        } else {
            for (const double pse : column.pses)
                extend(pse);
        }
        if (column.mean) {
            extend(column.mean->ciLow.value_or(column.mean->mean));
            extend(column.mean->ciHigh.value_or(column.mean->mean));
        }
    }
    // Values from 180 to 220 give a span of 40 and a margin of 3.2, so 176.8 to 223.2. If all
    // values are equal, a span of 10 leaves 0.8 on either side.
    const double span = top > bottom ? top - bottom : 10;
    bottom -= span * 0.08;
    top += span * 0.08;
    const double left = 0.5, right = static_cast<double>(figure.columns.size()) + 0.5;

    auto* xAxis = new QCategoryAxis;
    xAxis->setRange(left, right);
    xAxis->setStartValue(left);
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // QCategoryAxis takes a label only once and wants rising values, so the columns' names must
    // differ for each to be shown.
    for (std::size_t i = 0; i < figure.columns.size(); ++i)
        xAxis->append(figure.columns[i].name, static_cast<double>(i + 1));
    xAxis->setLabelsFont(PlotFont(13));
    auto* yAxis = new QValueAxis;
    yAxis->setRange(bottom, top);
    yAxis->applyNiceNumbers();
    yAxis->setTitleText(figure.axisTitle.isEmpty() ? Text(Say("PSE（比較刺激の長さ, px）", "PSE (comparison length, px)"))
                                                   : figure.axisTitle);
    yAxis->setTitleFont(PlotFont(14));
    yAxis->setLabelsFont(PlotFont(12));
    m_chart->addAxis(xAxis, Qt::AlignBottom);
    m_chart->addAxis(yAxis, Qt::AlignLeft);
    const auto add = [&](QAbstractSeries* series) {
        m_chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    };
    // Draws a polyline without a legend entry, as most lines here are parts of a larger shape. The
    // pointer is returned so that the first box's outline can be given its entry back.
    const auto line = [&](std::initializer_list<std::pair<double, double>> points, const QPen& pen) {
        auto* drawn = new QLineSeries;
        for (const auto& [x, y] : points)
            drawn->append(x, y);
        drawn->setPen(pen);
        add(drawn);
        HideFromLegend(m_chart, drawn);
        return drawn;
    };
    // The legend says once what a dot and what a box stand for.
    bool stripNamed = false, boxNamed = false;
    const std::string limit = std::to_string(StripLimit);
    for (std::size_t i = 0; i < figure.columns.size(); ++i) {
        const GroupFigure::Column& column = figure.columns[i];
        const double x = static_cast<double>(i + 1);
        const QColor colour = KindColour(column.kind);
        line({{x - 0.4, column.mainLength}, {x + 0.4, column.mainLength}}, QPen(QColor(96, 96, 96), 1.5, Qt::DotLine));
        if (const std::optional<BoxSummary>& box = boxes[i]) {
            // The box between the quartiles left of the mean, the median
            // across it, the whiskers above and below.
            const double l = x - 0.28, r = x - 0.02, c = x - 0.15;
            const QPen pen(colour, 2);
            // The first corner is repeated at the end to close the rectangle.
            QLineSeries* outline = line({{l, box->lowQuartile}, {r, box->lowQuartile}, {r, box->highQuartile},
                                         {l, box->highQuartile}, {l, box->lowQuartile}},
                                        pen);
            line({{l, box->median}, {r, box->median}}, QPen(colour, 3));
            // The line runs across the cap, back to its middle and on to the box, so a whisker is
            // one series and not two.
            line({{c - 0.06, box->lowWhisker}, {c + 0.06, box->lowWhisker}, {c, box->lowWhisker}, {c, box->lowQuartile}},
                 pen);
            line({{c - 0.06, box->highWhisker}, {c + 0.06, box->highWhisker}, {c, box->highWhisker},
                  {c, box->highQuartile}},
                 pen);
            if (!boxNamed) {
                outline->setName(Text(Say("箱ひげ図（" + limit + " 人超）", "box plot (over " + limit + ")")));
                // line() has hidden this marker, so it is shown again for the first box. Later
                // boxes stay hidden, and the legend entry carries the first box's colour.
                for (QLegendMarker* marker : m_chart->legend()->markers(outline))
                    marker->setVisible(true);
                boxNamed = true;
            }
        } else if (!column.pses.empty()) {
            // A dot per participant, spread across the column so that equal
            // PSEs stay visible.
            auto* dots = new QScatterSeries;
            dots->setMarkerSize(8);
            dots->setColor(colour.lighter(140));
            dots->setBorderColor(colour);
            // The sideways shift depends on the value's place in the list, not on its size, so it
            // carries no meaning for the reader. The strip is centred where a box would have its
            // whiskers.
            for (std::size_t k = 0; k < column.pses.size(); ++k)
                dots->append(x - 0.15 + 0.25 * StripOffset(k), column.pses[k]);
            add(dots);
            // The dots are already in the chart at this point, as hiding their marker requires.
            if (stripNamed) {
                HideFromLegend(m_chart, dots);
            } else {
                dots->setName(Text(Say("1 人 1 点", "a dot each")));
                stripNamed = true;
            }
        }
        if (column.mean) {
            // Equal PSEs have no interval: the mean stands alone.
            if (column.mean->ciLow) {
                // Testing ciLow alone is enough only while both ends of the interval are set
                // together.
                const double low = *column.mean->ciLow, high = *column.mean->ciHigh;
                line({{x + 0.25, low}, {x + 0.35, low}, {x + 0.3, low}, {x + 0.3, high}, {x + 0.25, high}, {x + 0.35, high}},
                     QPen(colour, 2.5));
            }
            // The legend doubles as a table of the results, with entries such as "A n = 12: 203.4
            // [199.8, 207.0]"; the bracket is left out when there is no interval.
            QString name = column.name + QStringLiteral(" n = ") + QString::number(column.pses.size()) +
                           QStringLiteral(": ") + QString::number(column.mean->mean, 'f', 1);
            if (column.mean->ciLow)
                name += QStringLiteral(" [") + QString::number(*column.mean->ciLow, 'f', 1) + QStringLiteral(", ") +
                        QString::number(*column.mean->ciHigh, 'f', 1) + QStringLiteral("]");
            auto* mean = new QScatterSeries;
            mean->setName(name);
            mean->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
            mean->setMarkerSize(13);
            mean->setColor(colour);
            mean->setBorderColor(colour);
            mean->append(x + 0.3, column.mean->mean);
            // Added after the interval's bar, so the square lies over it.
            add(mean);
        }
    }
}

// Shared by the constructors and called first in each. The scene takes ownership of the chart
// here, so m_chart is a plain pointer that lives as long as m_scene.
void SeriesChart::setUp()
{
    m_scene->addItem(m_chart);
    // The chart is painted right after it is built, and an animation would be caught before its
    // end.
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setBackgroundRoundness(0);
    m_chart->setFont(PlotFont(13));
    m_chart->setTitleFont(PlotFont(16));
    m_chart->legend()->setFont(PlotFont(13));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    // Each legend entry shows its series as the plot draws it: a line in its
    // colour and dash, the PSE as its triangle.
    m_chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
}

SeriesChart::SeriesChart(const SeriesFigure& figure)
    : m_scene(std::make_unique<QGraphicsScene>()), m_chart(new QChart)
{
    setUp();
    // figure.parameter is an index into Parameters and must be within it.
    const Parameter& parameter = Parameters[figure.parameter];
    m_chart->setTitle(Text(ParameterWords(parameter)) + QStringLiteral("  (") + figure.subtitle + QStringLiteral(")"));

    const SeriesAxes axes = SeriesAxesOf(figure.series);
    const double low = axes.low, high = axes.high, bottom = axes.bottom, top = axes.top;
    const double span = axes.span;
    auto* xAxis = new QCategoryAxis;
    xAxis->setRange(low, high);
    xAxis->setStartValue(low);
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const std::vector<double>& ticks = axes.ticks;
    // Ten significant digits hide binary rounding: 0.30000000000000004 is labelled 0.3.
    for (const double tick : ticks)
        xAxis->append(QString::number(tick, 'g', 10), tick);
    xAxis->setTitleText(Text(ParameterAxisTitle(parameter)));
    xAxis->setTitleFont(PlotFont(14));
    xAxis->setLabelsFont(PlotFont(12));
    auto* yAxis = new QCategoryAxis;
    yAxis->setMin(bottom);
    yAxis->setMax(top);
    yAxis->setStartValue(bottom);
    yAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The axis accepts a label only above the previous one, so the scale is walked from its back,
    // which has to hold the lowest score.
    for (auto category = RatingScale.rbegin(); category != RatingScale.rend(); ++category)
        yAxis->append(CategoryWords(*category), category->score);
    yAxis->setTitleText(Text(ScoreAxisTitle()));
    yAxis->setTitleFont(PlotFont(14));
    yAxis->setLabelsFont(PlotFont(12));
    m_chart->addAxis(xAxis, Qt::AlignBottom);
    m_chart->addAxis(yAxis, Qt::AlignLeft);

    const auto add = [&](QAbstractSeries* series) {
        m_chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    };

    auto* zero = new QLineSeries;
    zero->append(low, 0);
    zero->append(high, 0);
    zero->setPen(QPen(QColor(96, 96, 96), 1.5, Qt::DotLine));
    add(zero);
    HideFromLegend(m_chart, zero);

    // Counts the series already drawn per kind. Series of one kind share a colour and are told
    // apart by their dash: the first is solid, the second dashed, and a fifth would be solid
    // again.
    std::map<std::int32_t, int> perKind;
    static constexpr Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DashDotLine, Qt::DotLine};
    for (const SeriesResult& series : figure.series) {
        const QColor colour = KindColour(series.series.Kind());
        const Qt::PenStyle style = styles[perKind[series.series.Kind()]++ % 4];

        // Error bars first, so the means' markers lie on top of them.
        const double cap = span * 0.008;
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            // summaries runs parallel to points. A point without a standard error keeps its marker
            // and gets no bar.
            if (!series.summaries[i].se)
                continue;
            const double x = series.points[i].x, mean = series.points[i].mean, se = *series.summaries[i].se;
            auto* bar = new QLineSeries;
            for (const auto& [bx, by] : {std::pair{x - cap, mean - se}, {x + cap, mean - se}, {x, mean - se},
                                         {x, mean + se}, {x - cap, mean + se}, {x + cap, mean + se}})
                bar->append(bx, by);
            bar->setPen(QPen(colour, 1.2));
            add(bar);
            HideFromLegend(m_chart, bar);
        }

        // With the model fitted, its expected score is the series' line,
        // smooth over the points; without, the points are joined.
        const std::string seriesName = SeriesWords(series, figure.series);
        // The same name goes to the line and to the PSE's label, so that their legend entries can
        // be matched.
        const PlottedLine plottedLine = PlottedLineOf(series, seriesName, axes);
        auto* line = new QLineSeries;
        line->setName(Text(plottedLine.name));
        for (const auto& [x, y] : plottedLine.points)
            line->append(x, y);
        line->setPen(QPen(colour, 2, style));
        add(line);

        auto* markers = new QScatterSeries;
        markers->setMarkerSize(9);
        markers->setColor(colour);
        markers->setBorderColor(colour);
        for (const SeriesPoint& point : series.points)
            markers->append(point.x, point.mean);
        add(markers);
        // The line already stands for the series in the legend; a second entry for its markers
        // would say the same.
        HideFromLegend(m_chart, markers);

        // The PSE: the model's with its 95 % interval as a bar along the
        // zero line, or where there is none the interpolated one.
        if (const std::optional<PlottedPse> plotted = PlottedPseOf(series, seriesName)) {
            if (plotted->interval) {
                const auto [ciLow, ciHigh] = *plotted->interval;
                auto* interval = new QLineSeries;
                // The caps stand upright here, so they are measured on the score axis: a height of
                // 4 gives 0.06 above and below zero.
                const double capHeight = (top - bottom) * 0.015;
                for (const auto& [bx, by] : {std::pair{ciLow, -capHeight}, {ciLow, capHeight}, {ciLow, 0.0},
                                             {ciHigh, 0.0}, {ciHigh, capHeight}, {ciHigh, -capHeight}})
                    interval->append(bx, by);
                interval->setPen(QPen(colour, 2.5));
                add(interval);
                HideFromLegend(m_chart, interval);
            }
            auto* pse = new QScatterSeries;
            pse->setName(Text(plotted->label));
            pse->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
            pse->setMarkerSize(14);
            pse->setColor(Qt::white);
            pse->setBorderColor(colour);
            pse->setPen(QPen(colour, 2));
            // The PSE is the parameter's value at which the score is 0, so the triangle sits on
            // the dotted line. It is added after the interval, and its white filling keeps it
            // distinct from the means' solid markers.
            pse->append(plotted->value, 0);
            add(pse);
        }
    }
}

// Defined here, where QGraphicsScene is a complete type, as deleting it through the unique_ptr
// requires. The scene deletes the chart with it.
SeriesChart::~SeriesChart() = default;

// Brings the plot to its final geometry without a window. Setting the size alone leaves layout
// work pending, so the layout is activated and the queued events are processed. Other events
// waiting in the thread are handled then too, which a caller must be ready for.
void SeriesChart::layOut(QSize size)
{
    m_chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    if (QGraphicsLayout* layout = m_chart->layout())
        layout->activate();
    QApplication::processEvents();
}

QImage SeriesChart::render(QSize size)
{
    layOut(size);
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before anything is painted on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Source and target are the same rectangle, so one scene unit is one pixel and the fonts'
    // pixel sizes hold.
    m_scene->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// Returns the text as Qt writes it, with its runs still separate; WriteChartFiles joins them.
QByteArray SeriesChart::svg(QSize size)
{
    layOut(size);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(m_chart->title());
    {
        // The inner scope ends the painter before bytes is returned: the generator completes the
        // document only when painting ends.
        QPainter painter(&generator);
        painter.setRenderHint(QPainter::Antialiasing);
        m_scene->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return bytes;
}

// Maps a value on the axes to a place in the chart, through the axes of the first series; as all
// series share one pair, any would do. The chart must hold a series, and the result fits the size
// last laid out.
QPointF SeriesChart::position(QPointF value) const
{
    return m_chart->mapToPosition(value, m_chart->series().front());
}

// Writes both forms at the same size and returns the SVG exactly as it went to the file, so a
// caller can reuse it without reading it back.
QByteArray WriteChartFiles(SeriesChart& chart, QSize size, const std::string& pngPath, const std::string& svgPath)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory first, so a failure to encode throws before either file is
    // touched.
    if (!chart.render(size).save(&buffer, "PNG"))
        throw Error(pngPath + ": " + EWriteError().message());
    Write(pngPath, png);
    QByteArray svg = WholeSvgText(chart.svg(size));
    Write(svgPath, svg);
    return svg;
}

// Reads and analyses the results file afresh on each call, then draws the participant's first
// figure only.
QImage ParticipantPlot(const std::string& resultsPath, const std::string& participant, QSize size)
{
    RatingTally tally;
    std::vector<std::string> warnings;
    TallyResultsFile(resultsPath, tally, warnings);
    const std::vector<SeriesFigure> figures = SeriesFigures(Analyse(tally), participant);
    if (figures.empty())
        return {};
    SeriesChart chart(figures.front());
    return chart.render(size);
}

} // namespace mlstim
