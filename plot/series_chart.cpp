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
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "experiment/analysis_report.h"
#include "experiment/rating_scale.h"
#include "experiment/results_analysis.h"
#include "files/file_write.h"

namespace mlstim {

namespace {

QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void HideFromLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

void Write(const std::string& path, const QByteArray& bytes)
{
    WriteFileSafely(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
}

} // namespace

QFont PlotFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setPixelSize(pixelSize);
    return font;
}

QColor KindColour(std::int32_t kind)
{
    switch (kind) {
    case FigureKind::InwardOnly:
        return QColor(0x1f, 0x77, 0xb4);
    case FigureKind::OutwardOnly:
        return QColor(0xd6, 0x27, 0x28);
    case FigureKind::StackedPair:
        return QColor(0x2c, 0xa0, 0x2c);
    case FigureKind::Brentano:
        return QColor(0x94, 0x67, 0xbd);
    default:
        return QColor(0x7f, 0x7f, 0x7f);
    }
}

std::vector<SeriesFigure> SeriesFigures(const Analysis& analysis, const std::optional<std::string>& participant)
{
    const std::vector<SeriesResult>& all = participant ? analysis.participantSeries : analysis.series;
    std::vector<SeriesFigure> figures;
    for (const SeriesResult& series : all) {
        if (series.participant != participant)
            continue;
        auto figure = std::find_if(figures.begin(), figures.end(), [&](const SeriesFigure& one) {
            return one.parameter == series.series.parameter;
        });
        if (figure == figures.end()) {
            QString subtitle;
            if (participant)
                subtitle = Text(*participant);
            else
                subtitle = QStringLiteral("pooled, %1 participant%2")
                               .arg(analysis.participants.size())
                               .arg(analysis.participants.size() == 1 ? "" : "s");
            figures.push_back(SeriesFigure{series.series.parameter, {}, subtitle});
            figure = figures.end() - 1;
        }
        figure->series.push_back(series);
    }
    std::stable_sort(figures.begin(), figures.end(), [](const SeriesFigure& a, const SeriesFigure& b) {
        const bool aPse = IsComparisonLengthSeries(a.series.front().series);
        const bool bPse = IsComparisonLengthSeries(b.series.front().series);
        return aPse && !bPse;
    });
    return figures;
}

SeriesChart::SeriesChart(const SeriesFigure& figure)
    : m_scene(std::make_unique<QGraphicsScene>()), m_chart(new QChart)
{
    m_scene->addItem(m_chart);
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setBackgroundRoundness(0);
    m_chart->setFont(PlotFont(13));
    m_chart->setTitleFont(PlotFont(16));
    m_chart->legend()->setFont(PlotFont(13));
    m_chart->legend()->setAlignment(Qt::AlignBottom);

    const Parameter& parameter = Parameters[figure.parameter];
    m_chart->setTitle(Text(parameter.caption) + QStringLiteral("  (") + figure.subtitle + QStringLiteral(")"));

    // The scores run from -3 to +3; a mean's error bar may reach beyond,
    // and the axis grows to show it whole.
    double low = 0, high = 0, bottom = -3.5, top = 3.5;
    bool first = true;
    for (const SeriesResult& series : figure.series) {
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            const SeriesPoint& point = series.points[i];
            low = first ? point.x : std::min(low, point.x);
            high = first ? point.x : std::max(high, point.x);
            first = false;
            const double se = series.summaries[i].se.value_or(0);
            bottom = std::min(bottom, point.mean - se - 0.2);
            top = std::max(top, point.mean + se + 0.2);
        }
    }
    const double span = high > low ? high - low : 1;
    low -= span * 0.05;
    high += span * 0.05;
    // Ticks at round values (1, 2 or 5 times a power of ten), some six of
    // them, rather than at fractions of the padded range.
    const double rough = span / 6, power = std::pow(10.0, std::floor(std::log10(rough)));
    const double step = rough <= power ? power : rough <= 2 * power ? 2 * power : rough <= 5 * power ? 5 * power
                                                                                                    : 10 * power;

    auto* xAxis = new QValueAxis;
    xAxis->setRange(low, high);
    xAxis->setLabelFormat(QStringLiteral("%g"));
    xAxis->setTickType(QValueAxis::TicksDynamic);
    xAxis->setTickAnchor(0);
    xAxis->setTickInterval(step);
    xAxis->setTitleText(Text(parameter.caption) + QStringLiteral(" — ") +
                        QString::fromStdString(ParameterWords(parameter)));
    xAxis->setTitleFont(PlotFont(14));
    xAxis->setLabelsFont(PlotFont(12));
    auto* yAxis = new QCategoryAxis;
    yAxis->setMin(bottom);
    yAxis->setMax(top);
    yAxis->setStartValue(bottom);
    yAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (auto category = RatingScale.rbegin(); category != RatingScale.rend(); ++category)
        yAxis->append(Text(category->wording) + QStringLiteral(" (%1%2)")
                                                     .arg(category->score > 0 ? "+" : "")
                                                     .arg(category->score),
                      category->score);
    yAxis->setTitleText(QStringLiteral("平均評定値 ± SE (mean score)"));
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

    std::map<std::int32_t, int> perKind;
    static constexpr Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DashDotLine, Qt::DotLine};
    for (const SeriesResult& series : figure.series) {
        const QColor colour = KindColour(series.series.Kind());
        const Qt::PenStyle style = styles[perKind[series.series.Kind()]++ % 4];
        const QString name = Text(SeriesName(series, figure.series));

        // Error bars first, so the means' markers lie on top of them.
        const double cap = span * 0.008;
        for (std::size_t i = 0; i < series.points.size(); ++i) {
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

        auto* line = new QLineSeries;
        line->setName(name);
        for (const SeriesPoint& point : series.points)
            line->append(point.x, point.mean);
        line->setPen(QPen(colour, 2, style));
        add(line);

        auto* markers = new QScatterSeries;
        markers->setMarkerSize(9);
        markers->setColor(colour);
        markers->setBorderColor(colour);
        for (const SeriesPoint& point : series.points)
            markers->append(point.x, point.mean);
        add(markers);
        HideFromLegend(m_chart, markers);

        if (series.pse && series.pse->interpolated.value) {
            auto* pse = new QScatterSeries;
            pse->setName(QStringLiteral("PSE ") + name + QStringLiteral(" = ") +
                         QString::number(*series.pse->interpolated.value, 'f', 1));
            pse->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
            pse->setMarkerSize(14);
            pse->setColor(Qt::white);
            pse->setBorderColor(colour);
            pse->setPen(QPen(colour, 2));
            pse->append(*series.pse->interpolated.value, 0);
            add(pse);
        }
    }
}

SeriesChart::~SeriesChart() = default;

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
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_scene->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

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
        QPainter painter(&generator);
        painter.setRenderHint(QPainter::Antialiasing);
        m_scene->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return bytes;
}

QPointF SeriesChart::position(QPointF value) const
{
    return m_chart->mapToPosition(value, m_chart->series().front());
}

void WriteChartFiles(SeriesChart& chart, QSize size, const std::string& pngPath, const std::string& svgPath)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!chart.render(size).save(&buffer, "PNG"))
        throw EWriteError();
    Write(pngPath, png);
    Write(svgPath, chart.svg(size));
}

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
