#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QSvgRenderer>
#include <filesystem>

#include "experiment/analysis_report.h"
#include "experiment/rating_scale.h"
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
    // colour at the position the axes give its value, and the axes are
    // linear (equal steps of value, equal steps of pixels).
    const std::vector<std::pair<int, double>> inward{{15, -2.5}, {45, -1.0}, {75, 0.5}};
    const std::vector<std::pair<int, double>> outward{{15, 2.0}, {45, 1.5}, {75, 0.0}};
    const SeriesFigure figure{FinAngle, {MakeSeries(0, FinAngle, inward), MakeSeries(1, FinAngle, outward)}, "P01"};
    SeriesChart chart(figure);
    const QImage image = chart.render(QSize(800, 520)).convertToFormat(QImage::Format_RGB32);

    for (const auto& [kind, points] : {std::pair{0, inward}, std::pair{1, outward}}) {
        for (const auto& [x, mean] : points) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " at " + std::to_string(x));
            const QPoint at = chart.position(QPointF(x, mean)).toPoint();
            ASSERT_TRUE(image.rect().contains(at));
            EXPECT_EQ(QColor(image.pixel(at)), KindColour(kind)) << at.x() << "," << at.y();
        }
    }
    // A place with no series: the background, not a kind's colour.
    const QPoint empty = chart.position(QPointF(30, -3)).toPoint();
    EXPECT_NE(QColor(image.pixel(empty)), KindColour(0));
    EXPECT_NE(QColor(image.pixel(empty)), KindColour(1));

    const QPointF top = chart.position(QPointF(15, 3)), zero = chart.position(QPointF(45, 0)),
                  bottom = chart.position(QPointF(75, -3));
    EXPECT_LT(top.y(), zero.y()); // "much longer" at the top
    EXPECT_NEAR(zero.y() - top.y(), bottom.y() - zero.y(), 1.0);
    EXPECT_NEAR(zero.x() - top.x(), bottom.x() - zero.x(), 1.0);
}

TEST(PlotTest, MarksThePseAndLabelsTheScaleInJapanese)
{
    const SeriesFigure figure{CompLength, {MakeSeries(1, CompLength, {{140, 1}, {150, -1}})}, "P01"};
    SeriesChart chart(figure);
    chart.render(QSize(640, 420));
    QStringList names;
    for (const QAbstractSeries* series : chart.chart()->series())
        names << series->name();
    EXPECT_TRUE(names.contains(QStringLiteral("PSE outward = 145.0"))) << names.join('|').toStdString();

    // Every character the plots write must be in the font: the categories,
    // the captions of the parameters and the axis title.
    const QFont font = PlotFont(13);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
    const QFontMetrics metrics(font);
    QStringList texts{QStringLiteral("平均評定値 ± SE (mean score)")};
    for (const RatingCategory& category : RatingScale)
        texts << QString::fromUtf8(category.wording.data(), static_cast<qsizetype>(category.wording.size()));
    for (const Parameter& parameter : Parameters)
        texts << QString::fromUtf8(parameter.caption.data(), static_cast<qsizetype>(parameter.caption.size()));
    for (const QString& text : texts) {
        for (const QChar c : text)
            EXPECT_TRUE(metrics.inFont(c)) << "missing " << QString(c).toStdString() << " of " << text.toStdString();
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

} // namespace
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
