#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "experiment/records/results_reader.h"

namespace mlstim {

// A jsPsych study's data as jsPsych saves it, jsPsych.data.get().csv() or
// .json(), with trials of mlstim's jsPsych plugin among its trials. Each of
// those carries its results rows: results_line, one line of a results file
// (without its line break), or results_lines, an array of such lines (a
// method's trial of several rows), whose JSON text the CSV export holds in
// one cell; the line is taken where it holds text, as the plugin's own
// results file takes them. Every other trial of the study (instructions, a
// survey, a trial ended without a rating, whose line is null) carries none
// and is passed over. jsPsych's CSV export quotes every value, doubles a
// quote inside one, writes an object or array as its JSON text and null as
// "null"; its header names every field of any trial, its own (trial_type,
// trial_index) among them. Its JSON export is an array of the trials, one
// object each, on one line (or indented, as jsPsych shows the data on the
// page).
enum class ExportKind {
    None, // a results file, or nothing jsPsych wrote
    JsPsychCsv,
    JsPsychJson,
};

// What a file's first bytes show it to be: a JSON array is jsPsych's JSON
// export; a CSV header naming results_line or results_lines, or jsPsych's
// own trial_type and trial_index, is its CSV export (a results file's header
// names none of them). ExportHeaderBytes of the start are enough.
ExportKind ExportKindOf(std::string_view start);
inline constexpr std::size_t ExportHeaderBytes = 65536;

// The same for a file; None where it cannot be read, so that reading it as
// a results file says why.
ExportKind ExportKindOfFile(const std::string& path);
// The same for a file open to read (OpenResultsFile), which is left to be
// read from its start. Raises ResultsError where it cannot be read.
ExportKind ExportKindOfFile(const ReadableFile& file, const std::string& path);

// Reads the results rows an export carries, in the trials' order, each
// checked by the results file's reader (ResultLineReader), and passes each
// to onRow with the export's line where its trial begins (a trial of
// several rows gives each of them its line). In a JSON export on one line
// that is line 1 throughout, so a fault there also names the trial by its
// place in the array. A torn last record of a CSV export (a save cut short)
// is skipped and reported as a results file's torn line is. Raises
// ResultsError naming the file (and the line) for a fault, and for an
// export that carries no results row at all.
ResultsSummary ReadExportText(std::string_view bytes, ExportKind kind, const std::string& name,
                              const std::function<void(const ResultRow&, std::int64_t line)>& onRow);
ResultsSummary ReadExport(const ReadableFile& file, const std::string& path, ExportKind kind,
                          const std::function<void(const ResultRow&, std::int64_t line)>& onRow);

} // namespace mlstim
