#pragma once

#include <string>
#include <vector>

#include "experiment/analysis/results_analysis.h"

namespace mlstim {

// The names of the files mlstim-analyze writes into its output folder: the
// summary files, and the plots PARAMETER.png / .svg (pooled) and
// PARAMETER.PARTICIPANT.png / .svg (one participant's, on request).
inline constexpr const char* ConditionsFileName = "conditions.csv";
inline constexpr const char* SeriesFileName = "series.csv";
inline constexpr const char* BoundariesFileName = "boundaries.csv";
inline constexpr const char* GroupFileName = "group.csv";
inline constexpr const char* ReportFileName = "report.html";
// The group plot: each participant's model PSE per series.
inline constexpr const char* GroupPlotPng = "group.png";
inline constexpr const char* GroupPlotSvg = "group.svg";
// The illusion on each figure by each method, as the report opens with it.
inline constexpr const char* OverviewPlotPng = "overview.png";
inline constexpr const char* OverviewPlotSvg = "overview.svg";
inline constexpr const char* SessionsFileName = "sessions.csv";
// The classic methods' files, written where a method other than rating was
// read; their plots are method-METHOD.png / .svg (pooled) and
// method-METHOD.PARTICIPANT.png / .svg (on request).
inline constexpr const char* MethodsFileName = "methods.csv";
inline constexpr const char* MethodsComparisonFileName = "methods-comparison.csv";
inline constexpr const char* MethodsDirectionFileName = "methods-direction.csv";
std::string MethodPlotStem(const std::string& method, const std::string& participant = {});

// A participant's page (mlstim-analyze --handouts): "handout.P01.html", the
// ID (letters, digits, '-' and '_' only, so safe in a file name) between the
// prefix and the extension. The pages are outputs like the plots, replaced
// with the folder as a whole.
std::string HandoutFileName(const std::string& participant);
bool IsHandoutFileName(const std::string& name);

// The plot's file name without its extension.
std::string PlotStem(std::size_t parameter, const std::string& participant = {});

// Whether a file name is one that mlstim-analyze writes, or wrote before
// (summary.csv, which the summary files replace, and methods-group.csv,
// whose rows group.csv holds): such a file in the output
// folder belongs to the analysis, is never read as a results file, and is
// removed when a later run does not write it again; a folder holding nothing
// else is replaced whole by the later run's (files/output_folder.h). Nothing
// else in the folder is ever touched.
bool IsAnalysisOutputName(const std::string& name);

// The results files of one run, each session once.
struct AnalysisInputs {
    std::vector<std::string> files;     // as given
    std::vector<SessionPaths> sessions; // what each of them reads, for TallyResultsFiles
    std::vector<std::string> notes;     // what was skipped and why
};

// Chooses what to read from the paths given, in their order, a folder
// standing for the files in it (not its subfolders), by name: a sidecar
// (.json, but not jsPsych's JSON export) is skipped with a note (it is read
// with its results file); so is the output folder itself and any analysis
// output inside it (a summary file given back as input would be overwritten
// by this run); a session named twice (the same file by two paths, or its
// table and its journal) is read once, with a note. The sidecars skipped
// and the tables read by their journals are told in one note each, with
// their number, where there are several (a folder's listing gives them for
// every session). A path that names nothing is kept, so that reading it
// reports the fault.
AnalysisInputs ChooseInputs(const std::vector<std::string>& paths, const std::string& outputFolder);

} // namespace mlstim
