#include <gtest/gtest.h>

#include <map>
#include <set>

#include "experiment/analysis/results_analysis.h"
#include "plot/method_chart.h"
#include "plot/overview_chart.h"
#include "tests/results_fixture.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QXYSeries>
#include <QSvgRenderer>
#include <QValueAxis>
#include <QXYSeries>
#include <cmath>
#include <filesystem>

#include "experiment/analysis/analysis.h"
#include "language/language.h"
#include "experiment/design/rating_scale.h"
#include "experiment/report/series_figure.h"
#include "plot/series_chart.h"

namespace mlstim {
namespace {

const std::size_t CompLength = ParameterIndex(*FindParameter("comp-length"));
const std::size_t FinAngle = ParameterIndex(*FindParameter("fin-angle"));

// A series of one figure kind along a parameter, one rating per point
// (so no error bars hide the markers), with its PSE where it has one.
SeriesResult MakeSeries(std::int32_t kind, std::size_t parameter, const std::vector<std::pair<int, double>>& points)
{
    SeriesResult result;
    result.series.parameter = parameter;
    for (const auto& [x, mean] : points) {
        ConditionKey key;
        key.kind = kind;
        key.values[parameter] = x;
        result.series.conditions.push_back(key);
        result.points.push_back(SeriesPoint{static_cast<double>(x), mean, 1});
        result.summaries.push_back(ScoreSummary{1, mean, std::nullopt, std::nullopt});
    }
    if (parameter == CompLength) {
        PseResult pse;
        pse.interpolated = InterpolatedPse(result.points);
        result.pse = pse;
    }
    return result;
}

TEST(PlotTest, FilesDecodeAtTheirSize)
{
    const SeriesFigure figure{CompLength, {MakeSeries(0, CompLength, {{140, 1}, {150, -1}, {160, -2}})}, "P01"};
    SeriesChart chart(figure);
    const auto folder = std::filesystem::temp_directory_path() / "mlstim-plot-test";
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "chart.png").string(), svg = (folder / "chart.svg").string();
    WriteChartFiles(chart, QSize(640, 420), png, svg);

    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 420));
    QSvgRenderer renderer(QString::fromStdString(svg));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 640, 420));
}

TEST(PlotTest, EachMeanIsDrawnWhereItsValueSays)
{
    // Two kinds along the fin angle: every mean's marker is in its kind's
    // colour where the value lies in the plot area. The expected pixel is
    // worked out here from the plot area's frame and the axes' ranges, not
    // with the chart's own mapping, so a mapping fault (a flipped or shifted
    // axis, a marker tied to the wrong axis) cannot hide in both sides.
    const std::vector<std::pair<int, double>> inward{{15, -2.5}, {45, -1.0}, {75, 0.5}};
    const std::vector<std::pair<int, double>> outward{{15, 2.0}, {45, 1.5}, {75, 0.0}};
    const SeriesFigure figure{FinAngle, {MakeSeries(0, FinAngle, inward), MakeSeries(1, FinAngle, outward)}, "P01"};
    SeriesChart chart(figure);
    const QImage image = chart.render(QSize(800, 520)).convertToFormat(QImage::Format_RGB32);

    // The x axis shows 15..75 with 5 % of the span (60) either side; the
    // y axis the scores -3..+3 with half a category either side.
    const auto* xAxis = qobject_cast<const QValueAxis*>(chart.chart()->axes(Qt::Horizontal).front());
    const auto* yAxis = qobject_cast<const QCategoryAxis*>(chart.chart()->axes(Qt::Vertical).front());
    ASSERT_TRUE(xAxis && yAxis);
    EXPECT_DOUBLE_EQ(xAxis->min(), 12.0);
    EXPECT_DOUBLE_EQ(xAxis->max(), 78.0);
    EXPECT_DOUBLE_EQ(yAxis->min(), -3.5);
    EXPECT_DOUBLE_EQ(yAxis->max(), 3.5);
    const QRectF area = chart.chart()->plotArea();
    ASSERT_TRUE(QRectF(image.rect()).contains(area)) << area.x() << "," << area.y();
    ASSERT_GT(area.width(), 400);
    ASSERT_GT(area.height(), 250);
    const auto pixel = [&](double x, double score) {
        return QPointF(area.left() + (x - 12.0) / (78.0 - 12.0) * area.width(),
                       area.bottom() - (score + 3.5) / 7.0 * area.height());
    };

    for (const auto& [kind, points] : {std::pair{0, inward}, std::pair{1, outward}}) {
        for (const auto& [x, mean] : points) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " at " + std::to_string(x));
            const QPointF expected = pixel(x, mean);
            const QPoint at = expected.toPoint();
            EXPECT_EQ(QColor(image.pixel(at)), KindColour(kind)) << at.x() << "," << at.y();
            // The position the session and the tools ask the chart for agrees.
            const QPointF asked = chart.position(QPointF(x, mean));
            EXPECT_NEAR(asked.x(), expected.x(), 1.0);
            EXPECT_NEAR(asked.y(), expected.y(), 1.0);
        }
    }
    // A place with no series: the background, not a kind's colour.
    const QPoint empty = pixel(30, -3).toPoint();
    EXPECT_NE(QColor(image.pixel(empty)), KindColour(0));
    EXPECT_NE(QColor(image.pixel(empty)), KindColour(1));
}

TEST(PlotTest, MarksThePseAndLabelsTheScaleInJapanese)
{
    const SeriesFigure figure{CompLength, {MakeSeries(1, CompLength, {{140, 1}, {150, -1}})}, "P01"};
    SeriesChart chart(figure);
    chart.render(QSize(640, 420));
    QStringList names;
    for (const QAbstractSeries* series : chart.chart()->series())
        names << series->name();
    EXPECT_TRUE(names.contains(QStringLiteral("PSE 外向図形 = 145.0（補間）"))) << names.join('|').toStdString();

    // Every character the plots write must be in the font: the categories,
    // the captions of the parameters and the axis title.
    const QFont font = PlotFont(13);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
    const QFontMetrics metrics(font);
    QStringList texts{QStringLiteral("平均評定値 ± SE"), QStringLiteral("全員の評定")};
    for (const RatingCategory& category : RatingScale)
        texts << QString::fromUtf8(category.wording.data(), static_cast<qsizetype>(category.wording.size()));
    for (const Parameter& parameter : Parameters)
        texts << QString::fromUtf8(parameter.caption.data(), static_cast<qsizetype>(parameter.caption.size()));
    for (const QString& text : texts) {
        for (const QChar c : text)
            EXPECT_TRUE(metrics.inFont(c)) << "missing " << QString(c).toStdString() << " of " << text.toStdString();
    }
}

TEST(PlotTest, ThinSeriesDrawOnlyFiniteValues)
{
    // One point, means all 0 (no PSE, so no marker), two points at one x
    // (an interpolated PSE there), a point with an error bar beside one
    // without: every value handed to the chart, the PSE marker included, is
    // a finite number, and the axes' ranges are finite and not empty.
    struct Case {
        const char* name;
        SeriesResult series;
        bool pseMarker;
    };
    SeriesResult withSpread = MakeSeries(0, CompLength, {{140, 1}, {150, -0.5}});
    withSpread.summaries[0] = ScoreSummary{4, 1.0, 1.0, 0.5};
    const Case cases[] = {
        {"one_point", MakeSeries(0, CompLength, {{150, 0}}), false},
        {"all_zero", MakeSeries(1, CompLength, {{140, 0}, {150, 0}, {160, 0}}), false},
        {"same_x", MakeSeries(0, CompLength, {{150, 1}, {150, -1}}), true},
        {"one_error_bar", withSpread, true},
        {"one_point_fin_angle", MakeSeries(0, FinAngle, {{30, 2}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeriesChart chart(SeriesFigure{c.series.series.parameter, {c.series}, "P01"});
        const QImage image = chart.render(QSize(640, 420));
        EXPECT_FALSE(image.isNull());
        bool marker = false;
        for (QAbstractSeries* series : chart.chart()->series()) {
            marker = marker || series->name().startsWith(QStringLiteral("PSE"));
            EXPECT_FALSE(series->name().contains(QStringLiteral("nan"), Qt::CaseInsensitive)) <<
                series->name().toStdString();
            EXPECT_FALSE(series->name().contains(QStringLiteral("inf"), Qt::CaseInsensitive)) <<
                series->name().toStdString();
            if (const auto* xy = qobject_cast<const QXYSeries*>(series)) {
                for (const QPointF& point : xy->points())
                    EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()))
                        << series->name().toStdString();
            }
        }
        EXPECT_EQ(marker, c.pseMarker);
        for (const QAbstractAxis* axis : chart.chart()->axes()) {
            const auto* value = qobject_cast<const QValueAxis*>(axis);
            ASSERT_TRUE(value);
            EXPECT_TRUE(std::isfinite(value->min()) && std::isfinite(value->max()));
            EXPECT_LT(value->min(), value->max());
        }
    }
}

TEST(PlotTest, TheComparisonLengthFigureComesFirst)
{
    Analysis analysis;
    analysis.participants = {"P01"};
    analysis.series = {MakeSeries(0, FinAngle, {{15, 1}, {30, 0}}), MakeSeries(0, CompLength, {{140, 1}, {150, -1}}),
                       MakeSeries(1, FinAngle, {{15, 2}, {30, 1}})};
    const std::vector<SeriesFigure> figures = SeriesFigures(analysis, std::nullopt);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0].parameter, CompLength);
    EXPECT_EQ(figures[1].parameter, FinAngle);
    EXPECT_EQ(figures[1].series.size(), 2u); // both kinds in one chart
    EXPECT_TRUE(SeriesFigures(analysis, std::string("P02")).empty());
}

// Every tested level stands on a labelled tick, the ends included (at 110
// and 190 the round-value ticks left the outermost points unlabelled).
TEST(PlotTest, TheXAxisIsTickedAtTheTestedLevels)
{
    std::vector<std::pair<int, double>> points;
    for (int length = 110; length <= 190; length += 10)
        points.emplace_back(length, (150 - length) / 20.0);
    SeriesChart chart(SeriesFigure{CompLength, {MakeSeries(0, CompLength, points)}, "P01"});
    chart.render(QSize(900, 600));
    auto* xAxis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).front());
    ASSERT_TRUE(xAxis);
    QStringList expected;
    for (const auto& [length, mean] : points)
        expected << QString::number(length);
    EXPECT_EQ(xAxis->categoriesLabels(), expected);
    for (const QString& label : xAxis->categoriesLabels()) {
        const double at = xAxis->endValue(label);
        EXPECT_EQ(at, label.toDouble());
        EXPECT_TRUE(at > xAxis->min() && at < xAxis->max()) << label.toStdString();
    }
}

// The legend shows each entry as the plot draws it (a line in its colour
// and dash, the PSE's triangle) and only the series a reader needs named.
TEST(PlotTest, LegendMarkersAreTheSeriesAsDrawn)
{
    SeriesResult withSpread = MakeSeries(0, CompLength, {{140, 1}, {150, -0.5}});
    withSpread.summaries[0] = ScoreSummary{4, 1.0, 1.0, 0.5};
    SeriesChart chart(SeriesFigure{CompLength, {withSpread, MakeSeries(1, CompLength, {{140, 2}, {150, 1}})}, "P01"});
    chart.render(QSize(800, 520));
    EXPECT_EQ(chart.chart()->legend()->markerShape(), QLegend::MarkerShapeFromSeries);
    QStringList shown;
    for (QLegendMarker* marker : chart.chart()->legend()->markers()) {
        if (marker->isVisible())
            shown << marker->label();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("内向図形"), QStringLiteral("PSE 内向図形 = 146.7（補間）"), QStringLiteral("外向図形")}));
}

// With the model fitted, the series' line is its expected score (not the
// points joined) and the PSE marked is the model's, its interval a bar
// along the zero line.
TEST(PlotTest, TheModelsCurveAndPseWithItsInterval)
{
    const std::vector<ProbitObservation> ratings{{140, 1, 2}, {140, 3, 1}, {150, 3, 1}, {150, 4, 1}, {150, 5, 1},
                                                 {160, 4, 1}, {160, 6, 2}, {170, 6, 1}, {170, 7, 2}};
    SeriesResult series = MakeSeries(0, CompLength, {{140, 2}, {150, 0}, {160, -1}, {170, -2.5}});
    series.pse->probit = FitCumulativeProbit(ratings);
    ASSERT_TRUE(series.pse->probit.pse);
    const ProbitPse& model = *series.pse->probit.pse;
    SeriesChart chart(SeriesFigure{CompLength, {series}, "P01"});
    chart.render(QSize(800, 520));
    bool curve = false, marker = false, interval = false;
    for (QAbstractSeries* drawn : chart.chart()->series()) {
        auto* xy = static_cast<QXYSeries*>(drawn);
        const QList<QPointF> points = xy->points();
        if (drawn->name() == QStringLiteral("内向図形（モデル）")) {
            curve = points.size() > 100;
            for (const QPointF& point : points)
                EXPECT_NEAR(point.y(), ExpectedScore(*series.pse->probit.fit, point.x()), 1e-9);
        }
        if (drawn->name().startsWith(QStringLiteral("PSE 内向図形 = ")))
            marker = points.size() == 1 && std::abs(points[0].x() - model.value) < 1e-9;
        if (drawn->name().isEmpty() && points.size() == 6 && points[2].y() == 0 && points[3].y() == 0)
            interval = std::abs(points[2].x() - model.ciLow) < 1e-9 && std::abs(points[3].x() - model.ciHigh) < 1e-9;
    }
    EXPECT_TRUE(curve);
    EXPECT_TRUE(marker);
    EXPECT_TRUE(interval);
}

// Participants' PSEs spread evenly around 150, the same for every run.
std::vector<double> Pses(std::size_t count)
{
    std::vector<double> pses;
    for (std::size_t k = 0; k < count; ++k)
        pses.push_back(140 + 20 * std::fmod(static_cast<double>(k) * 0.37, 1.0));
    return pses;
}

GroupFigure OneColumn(std::size_t count)
{
    GroupFigure figure;
    figure.columns.push_back({QStringLiteral("inward"), 0, 150, Pses(count), std::nullopt});
    figure.columns.back().mean = DescribeSample(figure.columns.back().pses).statistics;
    figure.participants = count;
    return figure;
}

// The group plot: a dot per participant's PSE while the class is small, a
// box plot beyond, and the mean with its interval; the number of
// participants in the title and in each column's legend entry.
TEST(PlotTest, TheGroupPlotShowsEachPersonOrTheirDistribution)
{
    struct Case {
        std::size_t participants;
        bool box;
    };
    for (const Case c : {Case{10, false}, Case{StripLimit, false}, Case{StripLimit + 1, true}, Case{2000, true}}) {
        SCOPED_TRACE(c.participants);
        const GroupFigure figure = OneColumn(c.participants);
        SeriesChart chart(figure);
        chart.render(QSize(800, 520));
        std::vector<double> dots;
        QStringList named;
        const QLineSeries* outline = nullptr;
        for (QAbstractSeries* drawn : chart.chart()->series()) {
            if (!drawn->name().isEmpty())
                named << drawn->name();
            auto* scatter = qobject_cast<QScatterSeries*>(drawn);
            if (scatter && scatter->markerSize() == 8)
                for (const QPointF& point : scatter->points())
                    dots.push_back(point.y());
            auto* line = qobject_cast<QLineSeries*>(drawn);
            if (line && line->count() == 5)
                outline = line;
        }
        EXPECT_TRUE(chart.chart()->title().endsWith(QStringLiteral("(") + QString::number(c.participants) +
                                                    QStringLiteral(" 人)")))
            << chart.chart()->title().toStdString();
        const QString mean = QStringLiteral("inward n = ") + QString::number(c.participants) + QStringLiteral(": ");
        EXPECT_EQ(named.filter(mean).size(), 1) << named.join(QStringLiteral(" | ")).toStdString();
        const QString note = GroupFigureNote(figure);
        if (!c.box) {
            EXPECT_EQ(dots, figure.columns.front().pses);
            EXPECT_FALSE(outline);
            EXPECT_TRUE(note.contains(QStringLiteral("1 人 1 点"))) << note.toStdString();
            continue;
        }
        EXPECT_TRUE(dots.empty());
        ASSERT_TRUE(outline);
        const std::optional<BoxSummary> box = BoxOf(figure.columns.front().pses);
        EXPECT_TRUE(note.contains(QStringLiteral("ひげの外: inward ") + QString::number(box->beyond) +
                                  QStringLiteral(" 人")))
            << note.toStdString();
        EXPECT_DOUBLE_EQ(outline->at(0).y(), box->lowQuartile);
        EXPECT_DOUBLE_EQ(outline->at(2).y(), box->highQuartile);
    }
}

// The box plot's file has one size whatever the class: a group plot of
// 4,000 participants is no larger than one of 1,000.
TEST(PlotTest, TheGroupPlotDoesNotGrowWithTheClass)
{
    const auto size = [](std::size_t participants) {
        SeriesChart chart(OneColumn(participants));
        return static_cast<double>(WholeSvgText(chart.svg(QSize(900, 600))).size());
    };
    const double thousand = size(1000), fourThousand = size(4000);
    EXPECT_NEAR(fourThousand / thousand, 1.0, 0.02) << thousand << " and " << fourThousand << " bytes";
    EXPECT_LT(fourThousand, 100e3);
}

// Quartiles as R's quantile() gives them (type 7), the whiskers at the
// furthest values within 1.5 IQR, the rest counted.
TEST(PlotTest, BoxFigures)
{
    // quantile(c(1:9, 30), c(.25, .5, .75)) = 3.25, 5.5, 7.75; IQR 4.5,
    // so the whiskers reach 1 and 9 and 30 lies beyond.
    const std::optional<BoxSummary> box = BoxOf({30, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->lowQuartile, 3.25);
    EXPECT_DOUBLE_EQ(box->median, 5.5);
    EXPECT_DOUBLE_EQ(box->highQuartile, 7.75);
    EXPECT_DOUBLE_EQ(box->lowWhisker, 1);
    EXPECT_DOUBLE_EQ(box->highWhisker, 9);
    EXPECT_EQ(box->beyond, 1u);
    EXPECT_FALSE(BoxOf({}));
}

// Each plot's caption counts the participants whose values it holds, not
// everyone read: here P03 rated only the fin-angle series, and the group
// plot holds only P01's and P02's model PSEs.
TEST(PlotTest, CaptionsCountThePeopleInThePlot)
{
    Analysis analysis;
    analysis.participants = {"P01", "P02", "P03"};
    analysis.series = {MakeSeries(0, CompLength, {{140, 1}, {150, -1}}), MakeSeries(0, FinAngle, {{20, 1}, {40, -1}})};
    const std::map<std::size_t, std::vector<std::string>> raters = {{0, {"P01", "P02"}}, {1, {"P03"}}};
    for (const auto& [series, people] : raters) {
        for (const ConditionKey& key : analysis.series[series].series.conditions) {
            ConditionResult condition;
            condition.condition = key;
            for (const std::string& person : people)
                condition.byParticipant.push_back({person, {}});
            analysis.conditions.push_back(condition);
        }
    }
    std::sort(analysis.conditions.begin(), analysis.conditions.end(),
              [](const ConditionResult& a, const ConditionResult& b) { return a.condition < b.condition; });
    GroupSeries group;
    group.series = 0;
    group.mainLength = 150;
    group.participants = {"P01", "P02"};
    group.pses = {148, 152};
    group.pse = DescribeSample(group.pses);
    analysis.group = {group};

    const std::vector<SeriesFigure> figures = SeriesFigures(analysis, std::nullopt);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0].subtitle, QStringLiteral("全員の評定, 2 人"));
    EXPECT_EQ(figures[1].subtitle, QStringLiteral("全員の評定, 1 人"));
    const std::optional<GroupFigure> figure = GroupFigureOf(analysis);
    ASSERT_TRUE(figure);
    SeriesChart chart(*figure);
    EXPECT_TRUE(chart.chart()->title().endsWith(QStringLiteral("(2 人)"))) << chart.chart()->title().toStdString();
}

// A method's pooled plot draws each participant's own figures for a class,
// and beyond MethodDetailLimit participants their PSEs' distribution.
TEST(PlotTest, AMethodsPlotOfALargeClassShowsTheDistribution)
{
    for (const std::size_t participants : {MethodDetailLimit, MethodDetailLimit + 1}) {
        SCOPED_TRACE(participants);
        Analysis analysis;
        MethodGroup group;
        group.method = "adjustment";
        group.mainLength = 150;
        for (std::size_t p = 0; p < participants; ++p) {
            MethodEstimate estimate;
            estimate.method = "adjustment";
            estimate.participant = "P" + std::to_string(100 + p);
            estimate.mainLength = 150;
            estimate.pse = IntervalEstimate{};
            estimate.pse->value = 150 + static_cast<double>(p % 7);
            analysis.methods.estimates.push_back(estimate);
            analysis.participants.insert(estimate.participant);
            group.participants.push_back(estimate.participant);
            group.pses.push_back(estimate.pse->value);
        }
        group.pse = DescribeSample(group.pses);
        analysis.methods.groups = {group};
        const std::vector<MethodFigure> figures = MethodFigures(analysis, std::nullopt);
        ASSERT_EQ(figures.size(), 1u);
        const bool large = participants > MethodDetailLimit;
        EXPECT_EQ(figures[0].estimates.size(), large ? 0u : participants);
        ASSERT_EQ(figures[0].distribution.has_value(), large);
        if (large) {
            ASSERT_EQ(figures[0].distribution->columns.size(), 1u);
            EXPECT_EQ(figures[0].distribution->columns[0].pses, group.pses);
            SeriesChart chart(figures[0]);
            EXPECT_TRUE(chart.chart()->title().endsWith(QStringLiteral("(") + QString::number(participants) +
                                                        QStringLiteral(" 人)")));
        }
        // One participant's own plot keeps their figures whatever the class.
        EXPECT_EQ(MethodFigures(analysis, std::string("P100")).front().estimates.size(), 1u);
    }
}

TEST(PlotTest, SvgTextRunsBecomeWholeStrings)
{
    const auto text = [](const char* x, const char* content) {
        return QByteArray(R"(<text fill="#404044" xml:space="preserve" x=")") + x +
               R"(" y="15" font-family="IPAPGothic" font-size="16"
 >)" + content + "</text>\n";
    };
    struct Case {
        const char* name;
        QByteArray svg;
        QByteArray whole;
    };
    const QByteArray group = "<g transform=\"matrix(1,0,0,1,226,29)\">\n";
    const Case cases[] = {
        // One line drawn as script runs: one element at the first x.
        {"runs", group + text("1", "比較刺激") + text("65", "の") + text("80.5", "長さ (") + text("150", "P01)") + "</g>",
         R"(<text fill="#404044" xml:space="preserve" x="1" y="15" font-family="'IPAPGothic', sans-serif" font-size="16"
 >比較刺激の長さ (P01)</text>)"},
        // Labels of their own groups stay apart.
        {"labels", group + text("1", "140") + "</g>\n" + group + text("1", "150") + "</g>", ">140</text>\n</g>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray whole = WholeSvgText(c.svg);
        EXPECT_TRUE(whole.contains(c.whole)) << whole.toStdString();
        EXPECT_FALSE(whole.contains("font-family=\"IPAPGothic\"")) << whole.toStdString();
    }

    // A chart's own SVG: its title in one piece.
    SeriesChart chart(SeriesFigure{CompLength, {MakeSeries(0, CompLength, {{140, 1}, {150, -1}})}, "P01"});
    const QString svg = QString::fromUtf8(WholeSvgText(chart.svg(QSize(640, 420))));
    EXPECT_TRUE(svg.contains(QStringLiteral(">比較刺激の横の長さ  (P01)</text>")) ||
                svg.contains(QStringLiteral(">比較刺激の横の長さ (P01)</text>")))
        << svg.toStdString();
}

TEST(PlotTest, EnglishOnRequest)
{
    SetLanguage(Language::English);
    Analysis analysis;
    analysis.participants = {"P01", "P02"};
    analysis.series = {MakeSeries(0, CompLength, {{140, 1}, {150, -1}})};
    for (const ConditionKey& key : analysis.series[0].series.conditions)
        analysis.conditions.push_back({key, {}, {}, std::nullopt, {{"P01", {}}, {"P02", {}}}});
    const std::vector<SeriesFigure> figures = SeriesFigures(analysis, std::nullopt);
    ASSERT_EQ(figures.size(), 1u);
    SeriesChart chart(figures.front());
    SetLanguage(Language::Japanese);
    EXPECT_EQ(chart.chart()->title(), QStringLiteral("comparison length, pixels  (pooled, 2 participants)"));
    auto* yAxis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Vertical).front());
    ASSERT_TRUE(yAxis);
    EXPECT_EQ(yAxis->titleText(), QStringLiteral("mean score ± SE"));
    EXPECT_EQ(yAxis->categoriesLabels().last(), QStringLiteral("much longer (+3)"));
}

TEST(PlotTest, TheMethodsPlotsDrawTheirData)
{
    const auto folder = testing::TestFolder("plot-methods");
    testing::WriteResults(folder / "P01.methods.csv", testing::MethodsSession("P01"));
    RatingTally tally;
    std::vector<std::string> warnings;
    TallyResultsFile((folder / "P01.methods.csv").string(), tally, warnings);
    const Analysis analysis = Analyse(tally);
    const std::vector<MethodFigure> figures = MethodFigures(analysis, std::nullopt);
    ASSERT_EQ(figures.size(), 4u);
    EXPECT_EQ(figures[0].method, "adjustment");
    EXPECT_EQ(figures[3].method, "staircase");
    EXPECT_TRUE(MethodFigures(analysis, std::string("P02")).empty());

    // Adjustment: every setting once, whichever its direction.
    {
        SeriesChart chart(figures[0]);
        EXPECT_FALSE(chart.render(QSize(800, 520)).isNull());
        std::multiset<double> settings;
        for (QAbstractSeries* drawn : chart.chart()->series()) {
            auto* scatter = qobject_cast<QScatterSeries*>(drawn);
            if (scatter && scatter->markerSize() == 8)
                for (const QPointF& point : scatter->points())
                    settings.insert(point.y());
        }
        EXPECT_EQ(settings, (std::multiset<double>{139, 141, 146, 149, 152, 155}));
    }
    // Staircase: a line per track, the reversals marked where they are.
    {
        const MethodEstimate& estimate = figures[3].estimates.front().second;
        SeriesChart chart(figures[3]);
        chart.render(QSize(800, 520));
        QList<QPointF> reversals;
        int tracks = 0;
        for (QAbstractSeries* drawn : chart.chart()->series()) {
            if (auto* scatter = qobject_cast<QScatterSeries*>(drawn))
                reversals = scatter->points();
            else if (qobject_cast<QLineSeries*>(drawn)->count() > 2)
                ++tracks;
        }
        EXPECT_EQ(tracks, 2);
        QList<QPointF> expected;
        std::map<std::int32_t, int> along;
        for (const StaircasePresentation& p : estimate.tracks) {
            const int x = ++along[p.track];
            if (p.reversal)
                expected.emplace_back(x, p.length);
        }
        EXPECT_EQ(reversals, expected);
    }
    // Constant stimuli: the curve passes one half at the PSE.
    {
        const MethodEstimate& estimate = figures[2].estimates.front().second;
        SeriesChart chart(figures[2]);
        chart.render(QSize(800, 520));
        const QLineSeries* curve = nullptr;
        for (QAbstractSeries* drawn : chart.chart()->series()) {
            if (auto* line = qobject_cast<QLineSeries*>(drawn); line && line->count() > 100)
                curve = line;
        }
        ASSERT_TRUE(curve);
        const QList<QPointF> points = curve->points();
        const auto crossing = std::find_if(points.begin(), points.end(), [](const QPointF& p) { return p.y() >= 0.5; });
        ASSERT_NE(crossing, points.end());
        EXPECT_NEAR(crossing->x(), estimate.pse->value, 0.5);
        EXPECT_EQ(curve->name().left(9), QStringLiteral("内向図形 P01:"));
    }
}

} // namespace
// The overview: a dot per method and figure that has group figures, a
// whisker where it has an interval, and each method named once.
TEST(PlotTest, TheOverviewHasADotPerMethodAndFigure)
{
    const auto row = [](const char* figure, std::int32_t kind, const char* method, double mean,
                        std::optional<double> low, std::optional<double> high) {
        AnswerRow answer;
        answer.figure = figure;
        answer.condition.kind = kind;
        answer.method = method;
        answer.n = 3;
        SampleStatistics s;
        s.n = 3;
        s.mean = mean;
        s.ciLow = low;
        s.ciHigh = high;
        answer.pixels.statistics = s;
        return answer;
    };
    AnswerFigure figure;
    figure.rows.push_back(row("inward", 0, "adjustment", -3, -5, -1));
    figure.rows.push_back(row("inward", 0, "limits", 2, std::nullopt, std::nullopt));
    AnswerRow none;
    none.figure = "inward";
    none.method = "staircase";
    none.pixels.failure = GroupFailure::TooFew;
    figure.rows.push_back(none);
    figure.rows.push_back(row("outward", 1, "adjustment", 10, 6, 14));
    SeriesChart chart(figure);
    EXPECT_FALSE(chart.render(QSize(900, 600)).isNull());
    std::map<QString, QList<QPointF>> dots;
    std::vector<std::pair<double, double>> whiskers;
    for (QAbstractSeries* drawn : chart.chart()->series()) {
        if (auto* scatter = qobject_cast<QScatterSeries*>(drawn))
            dots[scatter->name()] = scatter->points();
        else if (auto* line = qobject_cast<QLineSeries*>(drawn); line && line->count() == 6)
            whiskers.emplace_back(line->at(0).y(), line->at(5).y());
    }
    const QString adjustment = QString::fromStdString(MethodWords("adjustment"));
    const QString limits = QString::fromStdString(MethodWords("limits"));
    ASSERT_EQ(dots.size(), 2u); // no staircase: it has no dot
    ASSERT_EQ(dots[adjustment].size(), 2);
    EXPECT_EQ(dots[adjustment][0].y(), -3);
    EXPECT_EQ(dots[adjustment][1].y(), 10);
    // The figures side by side, each method at the same place in each.
    EXPECT_DOUBLE_EQ(dots[adjustment][1].x() - dots[adjustment][0].x(), 1);
    ASSERT_EQ(dots[limits].size(), 1);
    EXPECT_EQ(dots[limits][0].y(), 2);
    EXPECT_GT(dots[limits][0].x(), dots[adjustment][0].x());
    EXPECT_EQ(whiskers, (std::vector<std::pair<double, double>>{{-5, -1}, {6, 14}}));
}

} // namespace mlstim

int main(int argc, char** argv)
{
    // Listing the tests at build time runs this too, without the tests'
    // environment: the plots are drawn offscreen in any case.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
