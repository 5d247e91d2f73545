#include "session/closing_summary.h"

#include <vector>

#include "experiment/analysis/analysis.h"
#include "experiment/report/printed_table.h"
#include "language/language.h"
#include "experiment/analysis/results_analysis.h"
#include "plot/series_chart.h"

namespace mlstim::session {

namespace {

QString Text(std::string_view japanese, std::string_view english)
{
    const std::string text = Say(japanese, english);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ClosingSummary SummariseResults(const std::string& journalPath, const std::string& participant)
{
    ClosingSummary summary;
    try {
        RatingTally tally;
        std::vector<std::string> warnings;
        TallyResultsFile(journalPath, tally, warnings);
        const Analysis analysis = Analyse(tally);
        const std::vector<SeriesFigure> figures = SeriesFigures(analysis, participant);
        if (!figures.empty())
            summary.plot = SeriesChart(figures.front()).render(QSize(720, 420));
        // The participant's PSE lines, as the browser's closing screen
        // gives them too.
        for (const std::string& line : PseLines(analysis, participant))
            summary.text += QStringLiteral("<p>%1</p>").arg(QString::fromStdString(line).toHtmlEscaped());
    } catch (const std::exception& error) {
        summary.text = Text("<p>図を作れませんでした：%1</p>", "<p>The plot could not be made: %1</p>")
                           .arg(QString::fromUtf8(error.what()).toHtmlEscaped());
    }
    return summary;
}

} // namespace mlstim::session
