// mlstim-analyze: from the results files of rating sessions to the numbers
// and plots of the illusion: a table on standard output, a summary CSV and
// the series' plots in an output folder.

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "experiment/analysis_report.h"
#include "experiment/results_analysis.h"
#include "experiment/results_reader.h"
#include "export/file_write.h"
#include "plot/series_chart.h"
#include "tools/analyze_options.h"

namespace {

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

// The files once each: a file named twice, or by two paths (a link, "./"),
// would count its ratings twice. A repeat is dropped with a warning. A path
// that names no file is kept, so that reading it reports the fault.
std::vector<std::string> DistinctFiles(const std::vector<std::string>& paths, std::vector<std::string>& warnings)
{
    namespace fs = std::filesystem;
    std::vector<std::string> distinct;
    for (const std::string& path : paths) {
        const auto same = std::find_if(distinct.begin(), distinct.end(), [&](const std::string& kept) {
            std::error_code error;
            return fs::equivalent(kept, path, error) && !error;
        });
        if (same == distinct.end())
            distinct.push_back(path);
        else
            warnings.push_back(path + ": the same file as " + *same + ", read once");
    }
    return distinct;
}

} // namespace

int main(int argc, char** argv)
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

    mlstim::RatingTally tally;
    std::vector<std::string> warnings;
    const std::vector<std::string> files = DistinctFiles(request.files, warnings);
    try {
        for (const std::string& file : files)
            mlstim::TallyResultsFile(file, tally, warnings);
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-analyze: " << error.what() << '\n';
        return BadInput;
    }
    for (const std::string& warning : warnings)
        std::cerr << "mlstim-analyze: warning: " << warning << '\n';

    const mlstim::Analysis analysis = mlstim::Analyse(tally);
    std::cout << mlstim::AnalysisTable(analysis, files);

    namespace fs = std::filesystem;
    const fs::path folder = request.outputDir.empty()
                                ? fs::path(request.files.front()).parent_path() / "analysis"
                                : fs::path(request.outputDir);
    std::vector<std::string> written;
    try {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            throw mlstim::Error(folder.string() + ": the folder cannot be made (" + error.message() + ")");
        const std::string summary = (folder / "summary.csv").string();
        Write(summary, mlstim::AnalysisCsv(analysis));
        written.push_back(summary);

        // The pooled figures as PARAMETER.png, and with several participants
        // each one's as PARAMETER.PARTICIPANT.png (an ID is letters, digits,
        // '-' and '_' only, so it is safe in a file name).
        std::vector<std::pair<std::string, mlstim::SeriesFigure>> figures;
        for (mlstim::SeriesFigure& figure : mlstim::SeriesFigures(analysis, std::nullopt))
            figures.emplace_back(std::string(mlstim::Parameters[figure.parameter].name), std::move(figure));
        if (request.participantPlots && analysis.participants.size() > 1) {
            for (const std::string& participant : analysis.participants) {
                for (mlstim::SeriesFigure& figure : mlstim::SeriesFigures(analysis, participant))
                    figures.emplace_back(std::string(mlstim::Parameters[figure.parameter].name) + "." + participant,
                                         std::move(figure));
            }
        }
        if (!figures.empty()) {
            // The plots are drawn offscreen: no display is needed or used.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            int qtArgc = 1;
            QApplication application(qtArgc, argv);
            for (const auto& [name, figure] : figures) {
                mlstim::SeriesChart chart(figure);
                const std::string png = (folder / (name + ".png")).string();
                const std::string svg = (folder / (name + ".svg")).string();
                mlstim::WriteChartFiles(chart, PlotSize, png, svg);
                written.push_back(png);
                written.push_back(svg);
            }
        }
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-analyze: " << error.what() << '\n';
        return WriteFailed;
    }
    std::cout << "\nWritten:";
    for (const std::string& path : written)
        std::cout << ' ' << path;
    std::cout << '\n';
    return Done;
}
