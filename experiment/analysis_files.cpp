/*
 * Chooses which of the paths given to an analysis are read and builds the names of its plots.
 * ChooseInputs takes the paths in order, passes over sidecars, the output folder and files in it
 * that bear an output's name, and then keeps one path per session by comparing the files that
 * would be read. A path passed over leaves a note instead. PlotStem joins parameter and
 * participant with a dot, and IsAnalysisOutputName takes such names apart at that dot.
 */
#include "experiment/analysis_files.h"

#include <algorithm>
#include <filesystem>

#include "experiment/language.h"
#include "experiment/participant.h"
#include "experiment/results_analysis.h"
#include "stimulus/parameters.h"

namespace mlstim {

namespace {

namespace fs = std::filesystem;

// Whether two paths name one file (or folder): the one file-system question
// of this unit.
bool SameFile(const fs::path& a, const fs::path& b)
{
    // The overload with an error code does not throw for a path that is missing; the answer is
    // then false. An output folder that does not exist yet therefore matches no input.
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

bool IsParameterName(std::string_view name)
{
    return std::any_of(Parameters.begin(), Parameters.end(),
                       [&](const Parameter& parameter) { return parameter.name == name; });
}

} // namespace

std::string PlotStem(std::size_t parameter, const std::string& participant)
{
    const std::string name(Parameters[parameter].name);
    return participant.empty() ? name : name + "." + participant;
}

bool IsAnalysisOutputName(const std::string& name)
{
    for (const char* summary : {ConditionsFileName, SeriesFileName, BoundariesFileName, SessionsFileName, "summary.csv"})
        if (name == summary)
            return true;
    const fs::path path(name);
    const std::string extension = path.extension().string();
    if (extension != ".png" && extension != ".svg")
        return false;
    const std::string stem = path.stem().string();
    // The split is at the first dot, so an ID that holds dots reaches ParticipantProblem whole:
    // "comp-length.a.b.png" gives "comp-length" and "a.b".
    const std::size_t dot = stem.find('.');
    if (dot == std::string::npos)
        return IsParameterName(stem);
    return IsParameterName(std::string_view(stem).substr(0, dot)) && ParticipantProblem(stem.substr(dot + 1)).empty();
}

AnalysisInputs ChooseInputs(const std::vector<std::string>& paths, const std::string& outputFolder)
{
    AnalysisInputs inputs;
    std::vector<std::string> read; // the file each chosen input reads
    for (const std::string& path : paths) {
        const fs::path given(path);
        if (given.extension() == ".json") {
            inputs.notes.push_back(path + Say(": 記録ファイル（.json）は結果ファイルと一緒に読むので、単独では読みません",
                                              ": a sidecar (.json) is read with its results file, not on its own: skipped"));
            continue;
        }
        if (SameFile(given, outputFolder)) {
            inputs.notes.push_back(path + Say(": この実行の出力フォルダなので読みません",
                                              ": the output folder of this run: skipped"));
            continue;
        }
        // Name and folder must both match, so a file of the same name in another folder is still
        // read. A bare file name has an empty parent path, which stands for the current folder.
        if (IsAnalysisOutputName(given.filename().string()) && SameFile(given.parent_path().empty() ? "." : given.parent_path(), outputFolder)) {
            inputs.notes.push_back(path + Say(": この実行が書く出力フォルダの集計・図のファイルなので、入力としては読みません",
                                              ": an output of this run's analysis folder, never read as input: skipped"));
            continue;
        }
        const std::string rows = SessionPathsOf(path).rows;
        // Comparing the files to be read makes a table and its journal one session. Equal spelling
        // is tested first because SameFile is false for a file that does not exist.
        const auto same = std::find_if(read.begin(), read.end(), [&](const std::string& kept) {
            return kept == rows || SameFile(kept, rows);
        });
        if (same != read.end()) {
            // files and read grow together, so a position in one is the same input in the other.
            const std::string& first = inputs.files[static_cast<std::size_t>(same - read.begin())];
            inputs.notes.push_back(path + Say(": " + first + " と同じセッションなので、一度だけ読みます（" + rows + "）",
                                              ": the same session as " + first + ", read once (" + rows + ")"));
            continue;
        }
        inputs.files.push_back(path);
        read.push_back(rows);
    }
    return inputs;
}

} // namespace mlstim
