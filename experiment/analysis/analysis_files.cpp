#include "experiment/analysis/analysis_files.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "language/language.h"
#include "experiment/base/parallel_for.h"
#include "experiment/design/participant.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/records/jspsych_export.h"
#include "files/folder.h"
#include "stimulus/parameters.h"

namespace mlstim {

namespace {

namespace fs = std::filesystem;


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

std::string MethodPlotStem(const std::string& method, const std::string& participant)
{
    return "method-" + method + (participant.empty() ? "" : "." + participant);
}

namespace {

constexpr std::string_view HandoutPrefix = "handout.";
constexpr std::string_view HtmlExtension = ".html";

} // namespace

std::string HandoutFileName(const std::string& participant)
{
    return std::string(HandoutPrefix) + participant + std::string(HtmlExtension);
}

bool IsHandoutFileName(const std::string& name)
{
    if (!name.starts_with(HandoutPrefix) || !name.ends_with(HtmlExtension) ||
        name.size() <= HandoutPrefix.size() + HtmlExtension.size())
        return false;
    return ParticipantProblem(
               name.substr(HandoutPrefix.size(), name.size() - HandoutPrefix.size() - HtmlExtension.size()))
        .empty();
}

bool IsAnalysisOutputName(const std::string& name)
{
    for (const char* summary : {ConditionsFileName, SeriesFileName, GroupFileName, BoundariesFileName, SessionsFileName,
                                ReportFileName, GroupPlotPng, GroupPlotSvg, OverviewPlotPng, OverviewPlotSvg, "summary.csv", MethodsFileName,
                                "methods-group.csv", MethodsComparisonFileName, MethodsDirectionFileName})
        if (name == summary)
            return true;
    if (IsHandoutFileName(name))
        return true;
    const fs::path path(name);
    const std::string extension = path.extension().string();
    if (extension != ".png" && extension != ".svg")
        return false;
    const std::string stem = path.stem().string();
    const std::size_t dot = stem.find('.');
    for (const char* method : {"adjustment", "limits", "constant", "staircase"}) {
        const std::string plot = MethodPlotStem(method);
        if (stem == plot)
            return true;
        if (dot == plot.size() && stem.starts_with(plot))
            return ParticipantProblem(stem.substr(dot + 1)).empty();
    }
    if (dot == std::string::npos)
        return IsParameterName(stem);
    return IsParameterName(std::string_view(stem).substr(0, dot)) && ParticipantProblem(stem.substr(dot + 1)).empty();
}

namespace {

// The paths with each folder among them replaced by the files in it, in the
// order of their names: not its subfolders (the analysis folder among
// them), nor hidden files, nor anything but a regular file. The output
// folder stays as given, to be skipped with its note.
std::vector<std::string> FolderFiles(const std::vector<std::string>& given,
                                     const std::optional<FileIdentity>& outputFolder)
{
    std::vector<std::string> paths;
    for (const std::string& path : given) {
        std::error_code error;
        if (!fs::is_directory(path, error) || (outputFolder && IdentityOf(path) == outputFolder)) {
            paths.push_back(path);
            continue;
        }
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
            const std::string name = entry.path().filename().string();
            std::error_code kind;
            if (!name.starts_with('.') && entry.symlink_status(kind).type() == fs::file_type::regular)
                files.push_back(entry.path().string());
        }
        // A folder that cannot be listed is kept, so that reading it says why.
        if (error)
            files.assign(1, path);
        std::sort(files.begin(), files.end());
        paths.insert(paths.end(), files.begin(), files.end());
    }
    return paths;
}

} // namespace

AnalysisInputs ChooseInputs(const std::vector<std::string>& given, const std::string& outputFolder)
{
    const std::optional<FileIdentity> folder = IdentityOf(outputFolder);
    const std::vector<std::string> paths = FolderFiles(given, folder);
    AnalysisInputs inputs;
    // The file each chosen input reads, by identity (or by its path when it
    // names nothing), with the input that chose it: each session once,
    // without comparing every pair.
    std::map<FileIdentity, std::size_t> byIdentity;
    std::map<std::string, std::size_t> byPath;
    std::vector<std::optional<FileIdentity>> keptIdentities; // of each of inputs.files
    // What each path names, and the file its session is read from, looked
    // up on every core: these are the choice's system calls.
    struct Named {
        std::optional<FileIdentity> identity;
        SessionPaths session;
        std::optional<FileIdentity> read;
        bool exported = false; // a .json that is jsPsych's export, not a sidecar
    };
    std::vector<Named> named(paths.size());
    // What a folder's listing (`results/*`) gives of every session, its
    // sidecar and its table beside its journal, is told once for them all,
    // not once per file; a single one is named.
    std::vector<std::string> sidecars, pairs;
    ParallelFor(paths.size(), [&](std::size_t i, std::size_t) {
        Named& one = named[i];
        one.identity = IdentityOf(paths[i]);
        one.session = SessionPathsOf(paths[i]);
        one.read = one.session.rows == paths[i] ? one.identity : IdentityOf(one.session.rows);
        one.exported = fs::path(paths[i]).extension() == ".json" && ExportKindOfFile(paths[i]) != ExportKind::None;
    });
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const fs::path given(path);
        if (given.extension() == ".json" && !named[i].exported) {
            sidecars.push_back(path + Say(": 記録ファイル（.json）は結果ファイルと一緒に読むので、単独では読みません",
                                          ": a sidecar (.json) is read with its results file, not on its own: skipped"));
            continue;
        }
        const std::optional<FileIdentity>& identity = named[i].identity;
        if (folder && identity == folder) {
            inputs.notes.push_back(path + Say(": この実行の出力フォルダなので読みません",
                                              ": the output folder of this run: skipped"));
            continue;
        }
        if (folder && IsAnalysisOutputName(given.filename().string()) &&
            IdentityOf(given.has_parent_path() ? given.parent_path().string() : std::string(".")) == folder) {
            inputs.notes.push_back(path + Say(": この実行の出力フォルダにある分析の出力なので、入力としては読みません",
                                              ": an output of this run's analysis folder, never read as input: skipped"));
            continue;
        }
        const std::string& rows = named[i].session.rows;
        const std::optional<FileIdentity>& read = named[i].read;
        std::size_t earlier = 0;
        bool added = false;
        if (read) {
            const auto [at, inserted] = byIdentity.try_emplace(*read, inputs.files.size());
            earlier = at->second;
            added = inserted;
        } else {
            const auto [at, inserted] = byPath.try_emplace(rows, inputs.files.size());
            earlier = at->second;
            added = inserted;
        }
        if (!added) {
            const std::string& kept = inputs.files[earlier];
            const std::string note =
                path + Say(": " + kept + " と同じセッションなので、一度だけ読みます（" + rows + "）",
                           ": the same session as " + kept + ", read once (" + rows + ")");
            // A session's table and journal are two files; one file named
            // twice is told on its own.
            if (identity && keptIdentities[earlier] && *identity != *keptIdentities[earlier])
                pairs.push_back(note);
            else
                inputs.notes.push_back(note);
            continue;
        }
        inputs.files.push_back(path);
        keptIdentities.push_back(identity);
        inputs.sessions.push_back(std::move(named[i].session));
    }
    if (sidecars.size() == 1)
        inputs.notes.push_back(sidecars.front());
    if (sidecars.size() > 1)
        inputs.notes.push_back(Say(std::to_string(sidecars.size()) +
                                       " 件の記録ファイル（.json）は結果ファイルと一緒に読むので、単独では読みません",
                                   std::to_string(sidecars.size()) +
                                       " sidecars (.json) are read with their results files, not on their own: skipped"));
    if (pairs.size() == 1)
        inputs.notes.push_back(pairs.front());
    if (pairs.size() > 1)
        inputs.notes.push_back(Say(std::to_string(pairs.size()) +
                                       " 件のセッションは結果の表とジャーナルの両方が挙がっていたので、それぞれジャーナルから一度だけ読みました"
                                       "（読んだファイルは sessions.csv に）",
                                   std::to_string(pairs.size()) +
                                       " sessions were given by their table and their journal: each read once, from "
                                       "its journal (sessions.csv lists the files read)"));
    return inputs;
}

} // namespace mlstim
