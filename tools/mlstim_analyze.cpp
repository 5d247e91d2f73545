// mlstim-analyze: from the results files of sessions (ratings and the
// classic methods) to the numbers and plots of the illusion: a table on standard output, the summary files
// and the series' plots in an output folder.

#include <filesystem>
#include <functional>
#include <iostream>

#include "experiment/analysis/analysis_files.h"
#include "experiment/report/summary_files.h"
#include "language/language.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/records/results_reader.h"
#include "tools/analysis_output.h"
#include "tools/analyze_options.h"

namespace {

namespace fs = std::filesystem;

enum ExitStatus { Done = 0, BadInput = 1, BadUsage = 2, WriteFailed = 3 };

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

    mlstim::WrittenOutputs written;
    try {
        written = mlstim::WriteAnalysisOutputs(analysis, texts, folder.string(), request.participantPlots,
                                               request.handouts, [&] {
            std::cerr << "mlstim-analyze: "
                      << mlstim::Say("別の分析が " + folder.string() + " に書き出しています。終わるのを待ちます",
                                     "another analysis is writing into " + folder.string() +
                                         "; waiting for it to finish")
                      << '\n';
        });
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-analyze: " << error.message() << '\n';
        return WriteFailed;
    }
    PrintNotes(written.warnings, mlstim::Say("警告: ", "warning: "));

    std::cout << mlstim::Say("\n書き出したファイル:", "\nWritten:");
    for (const std::string& path : written.paths)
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
