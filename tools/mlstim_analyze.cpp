// mlstim-analyze: from the results files of sessions (ratings and the
// classic methods) to the numbers and plots of the illusion: a table on standard output, the summary files
// and the series' plots in an output folder.

#include <QApplication>
#include <QChart>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "experiment/analysis/analysis_files.h"
#include "experiment/report/handout.h"
#include "experiment/report/summary_files.h"
#include "language/language.h"
#include "experiment/report/report_html.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/records/results_reader.h"
#include "files/file_write.h"
#include "files/output_folder.h"
#include "files/read_file.h"
#include "plot/method_chart.h"
#include "plot/overview_chart.h"
#include "plot/series_chart.h"
#include "tools/analyze_options.h"

namespace {

namespace fs = std::filesystem;

enum ExitStatus { Done = 0, BadInput = 1, BadUsage = 2, WriteFailed = 3 };

const QSize PlotSize(900, 600);

void Write(const std::string& path, const std::string& text)
{
    try {
        mlstim::WriteFileSafely(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const mlstim::EWriteError& error) {
        throw mlstim::Error(path + ": " + error.what());
    }
}

// Writes one page per participant into the folder `handouts`, made whole
// in a hidden folder beside it and put in place as the analysis folder is
// (files/output_folder.h): a failure leaves the earlier pages as they were.
// Each page draws only its participant's plots, so the time grows with the
// class, page by page. `startQt` makes the application the plots need.
// Each participant's page, into the folder the analysis is written to.
void WriteHandouts(const mlstim::Analysis& analysis, const fs::path& folder, const std::function<void()>& startQt)
{
    const mlstim::Handouts pages(analysis);
    const QSize size(720, 480);
    for (const std::string& participant : analysis.participants) {
        const std::string name = mlstim::HandoutFileName(participant);
        // Participant IDs are checked when read; a name that is not one's
        // would be a fault of the program.
        if (!mlstim::IsHandoutFileName(name))
            throw mlstim::Error(participant + ": " + mlstim::Say("参加者 ID をファイル名にできません",
                                                                 "a participant ID unfit for a file name"));
        const mlstim::Analysis share = pages.share(participant);
        const std::vector<mlstim::SeriesFigure> series = mlstim::SeriesFigures(share, participant);
        const std::vector<mlstim::MethodFigure> methods = mlstim::MethodFigures(share, participant);
        if (!series.empty() || !methods.empty())
            startQt();
        std::vector<mlstim::ReportPlot> plots;
        const auto draw = [&](mlstim::SeriesChart& chart) {
            plots.push_back({chart.chart()->title().toStdString(), mlstim::WholeSvgText(chart.svg(size)).toStdString()});
        };
        for (const mlstim::SeriesFigure& figure : series) {
            mlstim::SeriesChart chart(figure);
            draw(chart);
        }
        for (const mlstim::MethodFigure& figure : methods) {
            mlstim::SeriesChart chart(figure);
            draw(chart);
        }
        Write((folder / name).string(), pages.page(participant, plots));
    }
}

void PrintNotes(const std::vector<std::string>& notes, std::string_view kind)
{
    for (const std::string& note : notes)
        std::cerr << "mlstim-analyze: " << kind << note << '\n';
}

} // namespace

int Run(int argc, char** argv)
{
    mlstim::AnalyzeRequest request;
    try {
        request = mlstim::ParseAnalyzeArguments({argv + 1, argv + argc});
    } catch (const mlstim::AnalyzeUsageError& error) {
        std::cerr << "mlstim-analyze: " << error.what() << '\n' << mlstim::AnalyzeUsage() << '\n';
        return BadUsage;
    }
    if (request.version) {
        std::cout << mlstim::VersionText("mlstim-analyze");
        return Done;
    }
    if (request.help) {
        std::cout << mlstim::AnalyzeUsage() << "\n\n" << mlstim::AnalyzeHelp();
        return Done;
    }

    const fs::path folder = request.outputDir.empty()
                                ? fs::path(request.files.front()).parent_path() / "analysis"
                                : fs::path(request.outputDir);
    const mlstim::AnalysisInputs inputs = mlstim::ChooseInputs(request.files, folder.string());
    PrintNotes(inputs.notes, mlstim::Say("注: ", "note: "));
    if (inputs.files.empty()) {
        std::cerr << "mlstim-analyze: " << mlstim::Say("読む結果ファイルがありません", "no results file to read") << '\n'
                  << mlstim::AnalyzeUsage() << '\n';
        return BadUsage;
    }

    mlstim::RatingTally tally;
    if (request.poolPlans)
        tally.poolPlans();
    std::vector<std::string> warnings;
    try {
        mlstim::TallyResultsFiles(inputs.sessions, tally, warnings,
                                  request.skipFaulty ? mlstim::FaultySessions::LeftOut : mlstim::FaultySessions::Refused);
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-analyze: " << error.message() << '\n';
        return BadInput;
    }
    PrintNotes(warnings, mlstim::Say("警告: ", "warning: "));
    warnings.clear();

    std::optional<mlstim::Analysis> analysed;
    try {
        analysed.emplace(mlstim::Analyse(std::move(tally), request.compare, request.discardedReversals));
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-analyze: " << error.message() << '\n';
        return BadUsage;
    }
    const mlstim::Analysis& analysis = *analysed;
    // The summary files are made while the table is: both need only the analysis.
    const mlstim::AnalysisTexts texts = mlstim::TableAndSummaryFiles(analysis, inputs.files);
    std::cout << texts.table;

    // Every output is written into a hidden folder beside the target, which
    // takes its place only when all are there: a failure leaves the folder
    // as the last run left it, and two runs into one folder take turns.
    std::vector<std::string> written;
    std::optional<mlstim::OutputFolder> output;
    try {
        output.emplace(folder.string(), mlstim::IsAnalysisOutputName, [&] {
            std::cerr << "mlstim-analyze: "
                      << mlstim::Say("別の分析が " + folder.string() + " に書き出しています。終わるのを待ちます",
                                     "another analysis is writing into " + folder.string() +
                                         "; waiting for it to finish")
                      << '\n';
        });
        const fs::path staging = output->stagingPath();
        // Each output under its name in the hidden folder; `written` keeps
        // the path it will have.
        const auto in = [&](const std::string& name) {
            written.push_back((folder / name).string());
            return (staging / name).string();
        };
        for (const mlstim::SummaryFile& summary : texts.summaries)
            Write(in(summary.name), summary.text);
        // The pooled figures as PARAMETER.png, and on request each
        // participant's as PARAMETER.PARTICIPANT.png (an ID is letters,
        // digits, '-' and '_' only, so it is safe in a file name).
        std::vector<std::pair<std::string, mlstim::SeriesFigure>> figures;
        for (mlstim::SeriesFigure& figure : mlstim::SeriesFigures(analysis, std::nullopt))
            figures.emplace_back(mlstim::PlotStem(figure.parameter), std::move(figure));
        if (request.participantPlots) {
            for (const std::string& participant : analysis.participants) {
                for (mlstim::SeriesFigure& figure : mlstim::SeriesFigures(analysis, participant))
                    figures.emplace_back(mlstim::PlotStem(figure.parameter, participant), std::move(figure));
            }
        }
        // The report shows the pooled plots and the group plot inline.
        std::vector<mlstim::ReportPlot> reportPlots;
        const std::optional<mlstim::GroupFigure> group = mlstim::GroupFigureOf(analysis);
        // The chart beside the report's opening table, where the classic
        // methods were read: on ratings alone the group plot shows the same.
        mlstim::AnswerFigure answer;
        if (!analysis.methods.estimates.empty())
            answer.rows = mlstim::AnswerRows(analysis);
        // The classic methods' plots as method-METHOD.png, and on request
        // each participant's as method-METHOD.PARTICIPANT.png.
        std::vector<std::pair<std::string, mlstim::MethodFigure>> methodFigures;
        for (mlstim::MethodFigure& figure : mlstim::MethodFigures(analysis, std::nullopt))
            methodFigures.emplace_back(mlstim::MethodPlotStem(figure.method), std::move(figure));
        if (request.participantPlots) {
            std::set<std::string> participants;
            for (const mlstim::MethodEstimate& estimate : analysis.methods.estimates)
                participants.insert(estimate.participant);
            for (const std::string& participant : participants) {
                for (mlstim::MethodFigure& figure : mlstim::MethodFigures(analysis, participant))
                    methodFigures.emplace_back(mlstim::MethodPlotStem(figure.method, participant), std::move(figure));
            }
        }
        // The plots are drawn offscreen: no display is needed or used.
        int qtArgc = 1;
        std::optional<QApplication> application;
        const auto startQt = [&] {
            if (application)
                return;
            qputenv("QT_QPA_PLATFORM", "offscreen");
            application.emplace(qtArgc, argv);
        };
        if (!figures.empty() || group || !methodFigures.empty() || !answer.rows.empty()) {
            startQt();
            // Each chart as PNG and SVG; the pooled ones in the report too.
            const auto write = [&](mlstim::SeriesChart& chart, const std::string& png, const std::string& svg,
                                   bool inReport, const std::string& method) {
                const std::string pngPath = in(png);
                const std::string svgPath = in(svg);
                mlstim::WriteChartFiles(chart, PlotSize, pngPath, svgPath);
                if (inReport)
                    reportPlots.push_back({chart.chart()->title().toStdString(),
                                           mlstim::WholeSvgText(chart.svg(PlotSize)).toStdString(), method});
            };
            for (const auto& [name, figure] : figures) {
                mlstim::SeriesChart chart(figure);
                write(chart, name + ".png", name + ".svg", name == mlstim::PlotStem(figure.parameter), {});
            }
            if (!answer.rows.empty()) {
                mlstim::SeriesChart chart(answer);
                write(chart, mlstim::OverviewPlotPng, mlstim::OverviewPlotSvg, true, mlstim::AnswerPlot);
            }
            if (group) {
                mlstim::SeriesChart chart(*group);
                write(chart, mlstim::GroupPlotPng, mlstim::GroupPlotSvg, true, {});
            }
            for (const auto& [name, figure] : methodFigures) {
                mlstim::SeriesChart chart(figure);
                write(chart, name + ".png", name + ".svg", name == mlstim::MethodPlotStem(figure.method),
                      figure.method);
            }
        }
        Write(in(mlstim::ReportFileName), mlstim::ReportHtml(analysis, reportPlots));
        if (request.handouts) {
            WriteHandouts(analysis, output->stagingPath(), startQt);
            written.push_back((folder / mlstim::HandoutFileName("*")).string());
        }
        output->putInPlace(warnings);
    } catch (const mlstim::Error& error) {
        // A message names a file where it was to be, not in the hidden folder.
        std::string message = error.message();
        const std::size_t at = output ? message.find(output->stagingPath()) : std::string::npos;
        if (at != std::string::npos)
            message.replace(at, output->stagingPath().size(), folder.string());
        std::cerr << "mlstim-analyze: " << message << '\n';
        return WriteFailed;
    }
    PrintNotes(warnings, mlstim::Say("警告: ", "warning: "));

    std::cout << mlstim::Say("\n書き出したファイル:", "\nWritten:");
    for (const std::string& path : written)
        std::cout << ' ' << path;
    std::cout << '\n';
    return Done;
}

// No exception leaves the program: one that no step above expects (memory
// running out, a fault of the program itself) is reported and ends it with
// the status of a failed input, never with an abort.
int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-analyze: " << error.message() << '\n';
    } catch (const std::exception& error) {
        std::cerr << "mlstim-analyze: " << error.what() << '\n';
    }
    return BadInput;
}
