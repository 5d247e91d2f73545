/*
 * Recognises a jsPsych export from its first bytes and reads the results rows that its trials
 * carry. Each of the two formats has its own reader, which finds the carrying trials and hands
 * their lines to one shared helper; that helper parses each line, passes the row to the caller's
 * callback and counts it. Rows go out while the reading is under way, so the caller may already
 * hold some when a later fault raises ResultsError.
 */
#include "experiment/records/jspsych_export.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "experiment/base/csv.h"
#include "files/read_file.h"
#include "language/language.h"

namespace mlstim {

namespace {

using Json = nlohmann::json;
using OnRow = std::function<void(const ResultRow&, std::int64_t)>;

constexpr std::string_view LineField = "results_line";
constexpr std::string_view LinesField = "results_lines";

// jsPsych writes a field a trial lacks as nothing, and null as "null";
// the plugin's own results file takes an empty line for none, too.
bool HoldsNothing(std::string_view cell)
{
    return cell.empty() || cell == "null";
}

std::string_view WithoutByteOrderMark(std::string_view bytes)
{
    if (bytes.starts_with(CsvByteOrderMark))
        bytes.remove_prefix(CsvByteOrderMark.size());
    return bytes;
}

// Reads an export's rows in order with the results file's reader, and names
// where in the export a fault lies: the trial (in a JSON export on one line
// the line alone does not find it) and the row of a trial of several.
class Rows {
public:
    Rows(const std::string& name, const OnRow& onRow)
        : m_name(name), m_reader(name), m_onRow(onRow)
    {
    }

    // The lines of one trial, beginning at the export's line; where names
    // the trial, or is empty where the line does.
    void carry(const std::vector<std::string_view>& lines, bool several, std::int64_t line, const std::string& where)
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The callback runs inside the try as well, so a ResultsError it raises for this line
            // gets the same place put in front. A row counts only once the callback has returned.
            try {
                m_onRow(m_reader.read(lines[i], line), line);
                ++m_summary.rows;
            } catch (const ResultsError& fault) {
                // A fault of another line, or one that its line alone finds, goes on unchanged.
                // Otherwise the place is put in front: the third text of the trial with index 12
                // gives "trial_index 12: row 3 of results_lines: " and then the detail.
                if (fault.line() != line || (where.empty() && !several))
                    throw;
                const std::string number = std::to_string(i + 1);
                throw ResultsError(fault.file(), line,
                                   where + (several ? Say("results_lines の " + number + " 行目: ",
                                                          "row " + number + " of results_lines: ")
                                                    : std::string())
                                       + fault.detail());
            }
        }
    }

    [[noreturn]] void fail(std::int64_t line, const std::string& detail) const
    {
        throw ResultsError(m_name, line, detail);
    }

    // The summary, once every trial is read: an export without a single
    // row is not one that mlstim's trials wrote.
    ResultsSummary end()
    {
        if (m_summary.rows == 0)
            fail(0, Say("jsPsych の書き出しに mlstim の結果の行がありません（results_line または "
                        "results_lines を持つ試行がありません）",
                        "the jsPsych export carries no results row of mlstim (no trial has a results_line "
                        "or results_lines)"));
        return m_summary;
    }

    ResultsSummary& summary() { return m_summary; }

private:
    const std::string& m_name;
    ResultLineReader m_reader;
    const OnRow& m_onRow;
    ResultsSummary m_summary;
};

std::string NotText(std::string_view field)
{
    return Say(std::string(field) + " が文字列ではありません", std::string(field) + " is not text");
}

// The lines of a results_lines value: an array of texts.
std::optional<std::vector<std::string_view>> LinesOf(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string_view> lines;
    for (const Json& line : value) {
        if (!line.is_string())
            return std::nullopt;
        // The views point into the strings inside value, so the result can be used only while that
        // JSON value lives unchanged.
        lines.push_back(line.get_ref<const std::string&>());
    }
    return lines;
}

std::string NotLines()
{
    return Say("results_lines が文字列の配列ではありません", "results_lines is not an array of texts");
}

ResultsSummary ReadCsvExport(std::string_view bytes, const std::string& name, const OnRow& onRow)
{
    Rows rows(name, onRow);
    std::size_t columns = 0;
    std::optional<std::size_t> lineColumn;
    std::optional<std::size_t> linesColumn;
    CsvReader csv(CsvReader::Tail::Report, [&](const CsvRecord& record) {
        const auto& cells = record.cells;
        // Records arrive one at a time, and the first is the header, which only sets the columns.
        // The count is still zero then, which tells it from the trials.
        if (columns == 0) {
            columns = cells.size();
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == LineField)
                    lineColumn = i;
                if (cells[i] == LinesField)
                    linesColumn = i;
            }
            return;
        }
        // jsPsych writes every field named in the header for every trial.
        if (cells.size() != columns)
            rows.fail(record.line, Say("行のセルが " + std::to_string(cells.size()) + " 個で、見出しは "
                                           + std::to_string(columns) + " 個です",
                                       "the row has " + std::to_string(cells.size()) + " cells, the header "
                                           + std::to_string(columns)));
        if (lineColumn && !HoldsNothing(cells[*lineColumn])) {
            rows.carry({cells[*lineColumn]}, false, record.line, {});
        } else if (linesColumn && !HoldsNothing(cells[*linesColumn])) {
            // Exceptions are turned off here: text that is not JSON gives a discarded value, which
            // is no array, so LinesOf returns nothing and the fault is reported with the record's
            // line.
            const Json value = Json::parse(cells[*linesColumn], nullptr, false);
            const std::optional<std::vector<std::string_view>> lines = LinesOf(value);
            if (!lines)
                rows.fail(record.line, NotLines());
            rows.carry(*lines, true, record.line, {});
        }
    });
    std::optional<CsvSyntaxError> error = csv.feed(bytes);
    // finish() runs only when feed() reported no fault. A torn last record goes into the summary's
    // tornTail, so the rows before it are still returned.
    if (!error)
        error = csv.finish(&rows.summary().tornTail);
    if (error)
        rows.fail(error->line, error->message);
    return rows.end();
}

// The line where each entry of the top array begins, in the JSON text that
// has been parsed: its strings hold no line break, each is escaped.
std::vector<std::int64_t> EntryLines(std::string_view text)
{
    std::vector<std::int64_t> lines;
    std::int64_t line = 1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool awaiting = false; // after the array's '[' or a ',' between its entries
    for (const char c : text) {
        if (c == '\n')
            ++line;
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string. Without this, a bracket or comma in the text could be counted as structure.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (awaiting && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ']') {
            lines.push_back(line);
            awaiting = false;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Only the outermost '[' brings depth to 1 and leaves awaiting set. An entry's own
            // bracket brings it to 2, so the commas inside are not taken for separators between
            // entries.
            awaiting = ++depth == 1;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 1) {
            awaiting = true;
        }
    }
    return lines;
}

ResultsSummary ReadJsonExport(std::string_view bytes, const std::string& name, const OnRow& onRow)
{
    Rows rows(name, onRow);
    const std::string_view text = WithoutByteOrderMark(bytes);
    Json trials;
    // The whole text is parsed before any row is passed on, so a JSON export that was cut short
    // gives no rows at all, where a CSV export loses only its torn last record.
    try {
        trials = Json::parse(text);
    } catch (const Json::parse_error& error) {
        const std::size_t at = std::min<std::size_t>(error.byte, text.size());
        const std::int64_t line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        rows.fail(line, Say("JSON として読めません（書き出しが途中で切れていませんか）",
                            "the text does not read as JSON (is the export cut short?)"));
    }
    if (!trials.is_array())
        rows.fail(0, Say("jsPsych の JSON の書き出し（試行の配列）ではありません",
                         "not jsPsych's JSON export (an array of its trials)"));
    const std::vector<std::int64_t> lines = EntryLines(text);
    for (std::size_t i = 0; i < trials.size(); ++i) {
        const Json& trial = trials[i];
        const std::int64_t line = i < lines.size() ? lines[i] : 0;
        // An entry that is no object gets end() here, and is therefore named by its place in the
        // array, counted from 1, when the test below refuses it.
        const Json::const_iterator index = trial.is_object() ? trial.find("trial_index") : trial.end();
        const std::string where = index != trial.end() && index->is_number_integer()
                                      ? "trial_index " + std::to_string(index->get<std::int64_t>()) + ": "
                                      : Say("配列の " + std::to_string(i + 1) + " 番目: ",
                                            "entry " + std::to_string(i + 1) + " of the array: ");
        if (!trial.is_object())
            rows.fail(line, where + Say("jsPsych の試行（オブジェクト）ではありません",
                                        "not a trial of jsPsych (an object)"));
        const Json::const_iterator many = trial.find(LinesField);
        const Json::const_iterator one = trial.find(LineField);
        // Null and the empty text both count as no line, and results_lines is tried next. Any
        // other value that is not text, such as a number, is a fault.
        if (one != trial.end() && !one->is_null() && *one != "") {
            if (!one->is_string())
                rows.fail(line, where + NotText(LineField));
            rows.carry({one->get_ref<const std::string&>()}, false, line, where);
        } else if (many != trial.end() && !many->is_null()) {
            const std::optional<std::vector<std::string_view>> texts = LinesOf(*many);
            if (!texts)
                rows.fail(line, where + NotLines());
            rows.carry(*texts, true, line, where);
        }
    }
    return rows.end();
}

} // namespace

ExportKind ExportKindOf(std::string_view start)
{
    // Left in place, the mark would be the first character found below, and a JSON array behind it
    // would not be recognised.
    start = WithoutByteOrderMark(start);
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && start[first] == '[')
        return ExportKind::JsPsychJson;
    // Only the first line is parsed, so a later row that is cut off where the given start ends
    // cannot change the answer.
    const std::string_view header = start.substr(0, start.find_first_of("\r\n"));
    std::vector<std::string> names;
    CsvReader csv(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
        if (names.empty())
            names.assign(record.cells.begin(), record.cells.end());
    });
    if (csv.feed(header) || csv.finish())
        return ExportKind::None;
    const auto named = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    if (named(LineField) || named(LinesField) || (named("trial_type") && named("trial_index")))
        return ExportKind::JsPsychCsv;
    return ExportKind::None;
}

ExportKind ExportKindOfFile(const std::string& path)
{
    try {
        // The user named the file, which may be a link of theirs.
        return ExportKindOf(ReadFileStart(path, ExportHeaderBytes, AtLink::Follow));
    } catch (const FileError&) {
        return ExportKind::None;
    }
}

ResultsSummary ReadExportText(std::string_view bytes, ExportKind kind, const std::string& name, const OnRow& onRow)
{
    // None leaves the switch for the throw below, so a caller has to settle the kind before it
    // reads.
    switch (kind) {
    case ExportKind::JsPsychCsv:
        return ReadCsvExport(bytes, name, onRow);
    case ExportKind::JsPsychJson:
        return ReadJsonExport(bytes, name, onRow);
    case ExportKind::None:
        break;
    }
    throw ResultsError(name, 0, Say("jsPsych の書き出しではありません", "not an export of jsPsych"));
}

ExportKind ExportKindOfFile(const ReadableFile& file, const std::string& path)
{
    try {
        return ExportKindOf(ReadOpenFileStart(file, path, ExportHeaderBytes));
    } catch (const FileError& error) {
        throw ResultsError(path, 0, error.reason());
    }
}

ResultsSummary ReadExport(const ReadableFile& file, const std::string& path, ExportKind kind, const OnRow& onRow)
{
    // The limit is the greatest size a string can have, so the whole file is read into memory, and
    // the bytes live until the call below has passed on its rows. A FileError becomes a
    // ResultsError that names the export.
    const std::string bytes = [&] {
        try {
            return ReadOpenFileStart(file, path, std::string().max_size());
        } catch (const FileError& error) {
            throw ResultsError(path, 0, error.reason());
        }
    }();
    return ReadExportText(bytes, kind, path, onRow);
}

} // namespace mlstim
