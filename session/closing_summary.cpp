#include "session/closing_summary.h"

#include <vector>

#include <QPainter>

#include "experiment/analysis/analysis.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/report/closing_lines.h"
#include "experiment/report/method_outputs.h"
#include "language/language.h"
#include "plot/method_chart.h"
#include "plot/series_chart.h"

namespace mlstim::session {

namespace {

QString Text(std::string_view japanese, std::string_view english)
{
    const std::string text = Say(japanese, english);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The plots one under the other, in one image the window fits to its size.
QImage Stacked(const std::vector<QImage>& plots)
{
    if (plots.empty())
        return {};
    int width = 0, height = 0;
    for (const QImage& plot : plots) {
        width = std::max(width, plot.width());
        height += plot.height();
    }
    QImage stacked(width, height, QImage::Format_RGB32);
    stacked.fill(Qt::white);
    QPainter painter(&stacked);
    int y = 0;
    for (const QImage& plot : plots) {
        painter.drawImage(0, y, plot);
        y += plot.height();
    }
    return stacked;
}

} // namespace

ClosingSummary SummariseResults(const std::string& journalPath, const std::string& participant)
{
    constexpr QSize PlotSize(720, 420);
    ClosingSummary summary;
    try {
        RatingTally tally;
        std::vector<std::string> warnings;
        TallyResultsFile(journalPath, tally, warnings);
        const Analysis analysis = Analyse(tally);
        std::vector<QImage> plots;
        const std::vector<SeriesFigure> figures = SeriesFigures(analysis, participant);
        if (!figures.empty())
            plots.push_back(SeriesChart(figures.front()).render(PlotSize));
        // Each method's chart as the report draws it for one participant,
        // its figures named in the session's language (the subtitle names
        // the participant).
        for (MethodFigure figure : MethodFigures(analysis, participant)) {
            for (auto& [name, estimate] : figure.estimates)
                name = QString::fromStdString(
                    ClosingFigureName(estimate.condition.kind, MethodFigureName(analysis, estimate.condition)));
            plots.push_back(SeriesChart(figure).render(PlotSize));
        }
        summary.plot = Stacked(plots);
        summary.plots = static_cast<int>(plots.size());
        // The participant's PSE lines, as the browser's closing screen
        // gives them too.
        for (const std::string& line : ClosingLines(analysis, participant))
            summary.text += QStringLiteral("<p>%1</p>").arg(QString::fromStdString(line).toHtmlEscaped());
    } catch (const std::exception& error) {
        summary.text = Text("<p>図を作れませんでした：%1</p>", "<p>The plot could not be made: %1</p>")
                           .arg(QString::fromUtf8(error.what()).toHtmlEscaped());
    }
    return summary;
}

} // namespace mlstim::session
