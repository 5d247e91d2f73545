#include "tools/analysis_output.h"

#include <QApplication>
#include <QChart>
#include <filesystem>
#include <optional>
#include <set>

#include "experiment/analysis/analysis_files.h"
#include "experiment/report/answer.h"
#include "experiment/report/handout.h"
#include "experiment/report/report_html.h"
#include "files/file_write.h"
#include "files/output_folder.h"
#include "language/language.h"
#include "plot/method_chart.h"
#include "plot/overview_chart.h"
#include "plot/series_chart.h"

namespace mlstim {

namespace {

namespace fs = std::filesystem;

const QSize PlotSize(900, 600);

void Write(const std::string& path, const std::string& text)
{
    try {
        WriteFileSafely(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const EWriteError& error) {
        throw Error(path + ": " + error.what());
    }
}

// Each participant's page into the folder, with their own plots: each page
// draws only its participant's, so the time grows with the class page by
// page.
void WriteHandouts(const Analysis& analysis, const fs::path& folder, const std::function<void()>& startQt)
{
    const Handouts pages(analysis);
    const QSize size(720, 480);
    for (const std::string& participant : analysis.participants) {
        const std::string name = HandoutFileName(participant);
        // Participant IDs are checked when read; a name that is not one's
        // would be a fault of the program.
        if (!IsHandoutFileName(name))
            throw Error(participant + ": " +
                        Say("参加者 ID をファイル名にできません", "a participant ID unfit for a file name"));
        const Analysis share = pages.share(participant);
        const std::vector<SeriesFigure> series = SeriesFigures(share, participant);
        const std::vector<MethodFigure> methods = MethodFigures(share, participant);
        if (!series.empty() || !methods.empty())
            startQt();
        std::vector<ReportPlot> plots;
        const auto draw = [&](SeriesChart& chart) {
            plots.push_back({chart.chart()->title().toStdString(), WholeSvgText(chart.svg(size)).toStdString()});
        };
        for (const SeriesFigure& figure : series) {
            SeriesChart chart(figure);
            draw(chart);
        }
        for (const MethodFigure& figure : methods) {
            SeriesChart chart(figure);
            draw(chart);
        }
        Write((folder / name).string(), pages.page(participant, plots));
    }
}

} // namespace

WrittenOutputs WriteAnalysisOutputs(const Analysis& analysis, const AnalysisTexts& texts, const std::string& folder,
                                    bool participantPlots, bool handouts, const std::function<void()>& waiting)
{
    // Every output is written into a hidden folder beside the target, which
    // takes its place only when all are there: a failure leaves the folder
    // as the last run left it, and two runs into one folder take turns.
    WrittenOutputs written;
    std::optional<OutputFolder> output;
    try {
        output.emplace(folder, IsAnalysisOutputName, waiting);
        const fs::path staging = output->stagingPath();
        // Each output under its name in the hidden folder; `written` keeps
        // the path it will have.
        const auto in = [&](const std::string& name) {
            written.paths.push_back((fs::path(folder) / name).string());
            return (staging / name).string();
        };
        for (const SummaryFile& summary : texts.summaries)
            Write(in(summary.name), summary.text);
        // The pooled figures as PARAMETER.png, and on request each
        // participant's as PARAMETER.PARTICIPANT.png (an ID is letters,
        // digits, '-' and '_' only, so it is safe in a file name).
        std::vector<std::pair<std::string, SeriesFigure>> figures;
        for (SeriesFigure& figure : SeriesFigures(analysis, std::nullopt))
            figures.emplace_back(PlotStem(figure.parameter), std::move(figure));
        if (participantPlots) {
            for (const std::string& participant : analysis.participants) {
                for (SeriesFigure& figure : SeriesFigures(analysis, participant))
                    figures.emplace_back(PlotStem(figure.parameter, participant), std::move(figure));
            }
        }
        // The report shows the pooled plots and the group plot inline.
        std::vector<ReportPlot> reportPlots;
        const std::optional<GroupFigure> group = GroupFigureOf(analysis);
        // The chart beside the report's opening table, where the classic
        // methods were read: on ratings alone the group plot shows the same.
        AnswerFigure answer;
        if (!analysis.methods.estimates.empty())
            answer.rows = AnswerRows(analysis);
        // The classic methods' plots as method-METHOD.png, and on request
        // each participant's as method-METHOD.PARTICIPANT.png.
        std::vector<std::pair<std::string, MethodFigure>> methodFigures;
        for (MethodFigure& figure : MethodFigures(analysis, std::nullopt))
            methodFigures.emplace_back(MethodPlotStem(figure.method), std::move(figure));
        if (participantPlots) {
            std::set<std::string> participants;
            for (const MethodEstimate& estimate : analysis.methods.estimates)
                participants.insert(estimate.participant);
            for (const std::string& participant : participants) {
                for (MethodFigure& figure : MethodFigures(analysis, participant))
                    methodFigures.emplace_back(MethodPlotStem(figure.method, participant), std::move(figure));
            }
        }
        // The plots are drawn offscreen: no display is needed or used.
        std::optional<QApplication> application;
        const auto startQt = [&] {
            if (application || QCoreApplication::instance())
                return;
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static char name[] = "mlstim-analyze";
            static char* arguments[] = {name, nullptr};
            static int argumentCount = 1;
            application.emplace(argumentCount, arguments);
        };
        if (!figures.empty() || group || !methodFigures.empty() || !answer.rows.empty()) {
            startQt();
            // Each chart as PNG and SVG; the pooled ones in the report too.
            // A group plot's caption says what its marks stand for.
            const auto write = [&](SeriesChart& chart, const std::string& png, const std::string& svg, bool inReport,
                                   const std::string& method, const GroupFigure* group = nullptr) {
                const std::string pngPath = in(png);
                const std::string svgPath = in(svg);
                const QByteArray svgText = WriteChartFiles(chart, PlotSize, pngPath, svgPath);
                QString caption = chart.chart()->title();
                if (group)
                    caption += QString::fromStdString(Say("。", ". ")) + GroupFigureNote(*group);
                if (inReport)
                    reportPlots.push_back({caption.toStdString(), svgText.toStdString(), method});
            };
            for (const auto& [name, figure] : figures) {
                SeriesChart chart(figure);
                write(chart, name + ".png", name + ".svg", name == PlotStem(figure.parameter), {});
            }
            if (!answer.rows.empty()) {
                SeriesChart chart(answer);
                write(chart, OverviewPlotPng, OverviewPlotSvg, true, AnswerPlot);
            }
            if (group) {
                SeriesChart chart(*group);
                write(chart, GroupPlotPng, GroupPlotSvg, true, {}, &*group);
            }
            for (const auto& [name, figure] : methodFigures) {
                SeriesChart chart(figure);
                write(chart, name + ".png", name + ".svg", name == MethodPlotStem(figure.method), figure.method,
                      figure.distribution ? &*figure.distribution : nullptr);
            }
        }
        Write(in(ReportFileName), ReportHtml(analysis, reportPlots));
        if (handouts) {
            WriteHandouts(analysis, staging, startQt);
            written.paths.push_back((fs::path(folder) / HandoutFileName("*")).string());
        }
        output->putInPlace(written.warnings);
    } catch (const Error& error) {
        // A message names a file where it was to be, not in the hidden folder.
        std::string message = error.message();
        const std::size_t at = output ? message.find(output->stagingPath()) : std::string::npos;
        if (at != std::string::npos)
            message.replace(at, output->stagingPath().size(), folder);
        throw Error(message);
    }
    return written;
}

} // namespace mlstim
