/*
 * Defines the text form of a results file: its column names, its header and its rows.
 * FormatResultRow writes the cells in exactly the order of ResultColumns(), and the reader relies
 * on that order too, so the two must change together. The parameter columns follow the Parameters
 * table in both.
 */
#include "experiment/results_row.h"

#include <charconv>

#include "experiment/csv.h"

namespace mlstim {

const std::vector<std::string>& ResultColumns()
{
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names{"participant", "plan", "seed", "trial", "block", "plan-line", "label", "kind"};
        for (const Parameter& parameter : Parameters)
            names.emplace_back(parameter.name);
        for (const char* name : {"comparison-side", "rating", "wording", "score", "rt-ms", "time", "main-length-deg",
                                 "comp-length-deg", "withdrawn"})
            names.emplace_back(name);
        return names;
    }();
    return columns;
}

namespace {

std::string Fixed4(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    return std::string(text, result.ptr);
}

} // namespace

std::string FormatResultRow(const ResultRow& row)
{
    std::string line;
    line.reserve(256);
    const auto cell = [&](std::string_view text) {
        if (!line.empty())
            line += ',';
        AppendCsvCell(line, text);
    };
    cell(row.participant);
    cell(row.plan);
    cell(std::to_string(row.seed));
    cell(std::to_string(row.trial));
    cell(std::to_string(row.block));
    cell(std::to_string(row.planLine));
    cell(row.label);
    cell(row.kind);
    // The texts are written, not the values converted from them, so the file keeps them as the
    // plan gave them.
    for (const Parameter& parameter : Parameters)
        cell(row.texts.*parameter.text);
    cell(SideName(row.comparisonSide));
    cell(std::to_string(row.rating));
    cell(row.wording);
    cell(std::to_string(row.score));
    cell(std::to_string(row.rtMs));
    cell(row.time);
    cell(Fixed4(row.mainLengthDeg));
    cell(Fixed4(row.compLengthDeg));
    cell(row.withdrawn ? "1" : "0");
    // The line ending belongs to the returned string, so that ResultsLog writes and syncs it
    // together with the row.
    line += "\r\n";
    return line;
}

std::string ResultsFileHeader()
{
    std::string line(CsvByteOrderMark);
    AppendCsvLine(line, ResultColumns());
    return line;
}

} // namespace mlstim
