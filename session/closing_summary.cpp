#include "session/closing_summary.h"

#include <vector>

#include "experiment/analysis.h"
#include "experiment/language.h"
#include "experiment/results_analysis.h"
#include "plot/series_chart.h"
#include "stimulus/parameters.h"

namespace mlstim::session {

namespace {

QString Text(std::string_view japanese, std::string_view english)
{
    const std::string text = Say(japanese, english);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Signed(double value, int decimals)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', decimals);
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
        for (const SeriesResult& series : analysis.participantSeries) {
            if (series.participant != participant || !series.pse)
                continue;
            const PseResult& pse = *series.pse;
            const std::string kind = FigureKindText(series.series.Kind());
            QString line = Text("PSE（%1、主線 %2 px）：", "PSE (%1, main line %2 px): ")
                               .arg(QString::fromStdString(kind))
                               .arg(pse.mainLength);
            if (pse.interpolated.value) {
                line += QStringLiteral("%1 px").arg(QString::number(*pse.interpolated.value, 'f', 1));
                if (pse.interpolatedIllusion)
                    line += Text("（錯視量 %1 px）", " (illusion %1 px)").arg(Signed(pse.interpolatedIllusion->pixels, 1));
            } else {
                line += QString::fromStdString(pse.interpolated.note);
            }
            summary.text += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
        }
    } catch (const std::exception& error) {
        summary.text = Text("<p>図を作れませんでした：%1</p>", "<p>The plot could not be made: %1</p>")
                           .arg(QString::fromUtf8(error.what()).toHtmlEscaped());
    }
    return summary;
}

} // namespace mlstim::session
