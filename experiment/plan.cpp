#include "experiment/plan.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/csv.h"
#include "experiment/language.h"
#include "files/read_file.h"
#include "files/sha256.h"
#include "stimulus/canvas.h"
#include "stimulus/str_to_int.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {

namespace {

std::string ComposeMessage(const std::string& file, std::int64_t line, const std::string& column,
                           const std::string& detail)
{
    std::string message = file;
    if (line > 0)
        message += Say(": " + std::to_string(line) + " 行目", ": line " + std::to_string(line));
    // A column is named as the header names it, or by its position (from 1)
    // where the header has no name for it.
    if (!column.empty()) {
        const bool position = column.find_first_not_of("0123456789") == std::string::npos;
        const std::string named = position ? column : "'" + column + "'";
        message += std::string(line > 0 ? ", " : ": ")
                   + Say(position ? column + " 列目" : "列 " + named, "column " + named);
    }
    return message + ": " + detail;
}

// The plan's own columns besides the parameters.
enum class Column { Parameter, Kind, Repeats, Label };

struct HeaderColumn {
    Column role;
    const Parameter* parameter; // for Column::Parameter
    std::string name;
};

std::string KnownColumns()
{
    std::string names = "kind, repeats, label";
    for (const Parameter& parameter : Parameters)
        names += ", " + std::string(parameter.name);
    return names;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Reads the plan record by record; the first fault raises PlanError.
class PlanBuilder {
public:
    explicit PlanBuilder(const std::string& path)
        : m_path(path)
    {
    }

    void add(const CsvRecord& record)
    {
        for (std::size_t i = 0; i < record.cells.size(); ++i)
            checkText(record, i);
        if (m_header.empty())
            readHeader(record);
        else
            readRow(record);
    }

    std::vector<HeaderColumn> takeHeader() { return std::move(m_header); }
    std::vector<PlanRow> takeRows() { return std::move(m_rows); }
    bool hasHeader() const { return !m_header.empty(); }
    bool hasRows() const { return !m_rows.empty(); }

    [[noreturn]] void fail(std::int64_t line, std::string column, std::string detail) const
    {
        throw PlanError(m_path, line, std::move(column), std::move(detail));
    }

private:
    std::string columnName(std::size_t index) const
    {
        if (index < m_header.size())
            return m_header[index].name;
        return std::to_string(index + 1);
    }

    void checkText(const CsvRecord& record, std::size_t index) const
    {
        const std::string_view cell = record.cells[index];
        const std::string column = m_header.empty() ? std::to_string(index + 1) : columnName(index);
        if (!IsValidUtf8(cell))
            fail(record.line, column,
                 Say("セルが正しい UTF-8 の文字列ではありません。計画を UTF-8 で保存してください",
                     "the cell is not valid UTF-8 text; save the plan as UTF-8"));
        // Each rating is one line of the results file, which carries the
        // label and the texts: a line break in any cell is refused here.
        if (cell.find_first_of("\r\n") != std::string::npos)
            fail(record.line, column,
                 Say("セルに改行があります。計画のセルは 1 行に収めてください",
                     "the cell holds a line break; a cell of a plan stays on one line"));
    }

    void readHeader(const CsvRecord& record)
    {
        for (std::size_t i = 0; i < record.cells.size(); ++i) {
            const std::string name(record.cells[i]);
            const std::string column = name.empty() ? std::to_string(i + 1) : name;
            HeaderColumn header{Column::Parameter, nullptr, name};
            if (name == "kind")
                header.role = Column::Kind;
            else if (name == "repeats")
                header.role = Column::Repeats;
            else if (name == "label")
                header.role = Column::Label;
            else if ((header.parameter = FindParameter(name)) == nullptr) {
                const std::string known = KnownColumns();
                fail(record.line, column,
                     name.empty() ? Say("見出しにこの列の名前がありません。列は " + known + " です",
                                        "the header names no column here; the columns are " + known)
                                  : Say("不明な列 " + Quoted(name) + " です。列は " + known + " です",
                                        "unknown column " + Quoted(name) + "; the columns are " + known));
            }
            for (const HeaderColumn& earlier : m_header) {
                if (earlier.name == name)
                    fail(record.line, column,
                         Say("列 " + Quoted(name) + " が 2 回あります", "the column " + Quoted(name) + " appears twice"));
            }
            m_header.push_back(std::move(header));
        }
    }

    void readRow(const CsvRecord& record)
    {
        if (record.cells.size() != m_header.size()) {
            // The first cell missing, or the first one too many.
            const std::size_t first = std::min(record.cells.size(), m_header.size());
            const std::string cells = std::to_string(record.cells.size());
            const std::string columns = std::to_string(m_header.size());
            fail(record.line, columnName(first),
                 Say("行のセルは " + cells + " 個、見出しは " + columns + " 個です",
                     "the row has " + cells + " cells, the header " + columns));
        }

        PlanRow row;
        row.line = record.line;
        row.kindText = FigureKindText(FigureKind::InwardOnly);
        for (std::size_t i = 0; i < m_header.size(); ++i) {
            const HeaderColumn& column = m_header[i];
            const std::string_view cell = record.cells[i];
            // A blank cell is a column left out for this row: the field
            // keeps its initial text, the kind is inward, repeats is 1 and
            // the label stays empty, as when the plan has no such column.
            // (A spreadsheet leaves the pair gap blank on the rows that draw
            // no stacked pair.)
            if (cell.empty())
                continue;
            switch (column.role) {
            case Column::Parameter:
                row.texts.*column.parameter->text = cell;
                break;
            case Column::Kind: {
                const std::optional<std::int32_t> kind = ParseFigureKind(cell);
                // Any other index would draw an empty test figure, which no
                // experiment wants: in a file it is a typo.
                if (!kind || *kind < FigureKind::InwardOnly || *kind > FigureKind::Brentano)
                    fail(row.line, column.name,
                         Quoted(cell)
                             + Say(" は図形の種類ではありません: 0 か inward、1 か outward、2 か stacked、3 か brentano です",
                                   " is not a figure kind: 0 or inward, 1 or outward, 2 or stacked, 3 or brentano"));
                row.kindText = cell;
                row.kind = *kind;
                break;
            }
            case Column::Repeats: {
                const std::optional<std::int32_t> repeats = TryStrToInt(cell);
                if (!repeats || *repeats < 1 || *repeats > MaxRepeats)
                    fail(row.line, column.name,
                         Quoted(cell)
                             + Say(" は繰り返し回数 (1 から " + std::to_string(MaxRepeats) + " の整数) ではありません",
                                   " is not a number of repeats from 1 to " + std::to_string(MaxRepeats)));
                row.repeats = *repeats;
                break;
            }
            case Column::Label:
                row.label = cell;
                break;
            }
        }

        if (const Parameter* bad = ConvertParameters(row.texts, row.values)) {
            try {
                StrToInt(row.texts.*bad->text);
            } catch (const EConvertError& error) {
                fail(row.line, std::string(bad->name), error.what());
            }
        }

        m_trials += row.repeats;
        if (m_trials > MaxPlanTrials)
            fail(row.line, "repeats",
                 Say("この行までで試行が " + std::to_string(MaxPlanTrials) + " を超えます",
                     "the plan makes more than " + std::to_string(MaxPlanTrials) + " trials by this row"));

        // The drawing must not be able to fail in a session: draw the row
        // once now, exactly as a trial will.
        try {
            DrawTestStimulus(m_image1, m_image2, row.texts, row.kind);
        } catch (const Error& error) {
            fail(row.line, {}, Say("この条件は描けません: ", "the condition cannot be drawn: ") + error.what());
        }
        m_rows.push_back(std::move(row));
    }

    std::string m_path;
    std::vector<HeaderColumn> m_header;
    std::vector<PlanRow> m_rows;
    std::int64_t m_trials = 0;
    Canvas m_image1;
    Canvas m_image2;
};

// Whether the text holds a control character: C0 (with DEL) or, in UTF-8
// text, C1.
bool HoldsControlCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

// The path as a message may show it: each byte of a control character or
// of a broken UTF-8 sequence as \xNN.
std::string Printable(std::string_view path)
{
    std::string shown;
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < path.size();) {
        const auto lead = static_cast<unsigned char>(path[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::string_view character = path.substr(i, length);
        if (character.size() == length && IsValidUtf8(character) && !HoldsControlCharacter(character)) {
            shown += character;
            i += length;
        } else {
            shown += std::string("\\x") + Hex[lead >> 4] + Hex[lead & 0xF];
            ++i;
        }
    }
    return shown;
}

// The plan's file name becomes part of the results' names and stands in the
// session's record, which is UTF-8 JSON: a name that is not UTF-8 text, or
// that holds a control character, is refused before anything is written.
void CheckPlanName(const std::string& path)
{
    const std::string name = FileNameOf(path);
    if (!IsValidUtf8(name))
        throw PlanError(Printable(path), 0, {},
                        Say("計画のファイル名が正しい UTF-8 の文字列ではありません。名前を変えてください",
                            "the plan's file name is not valid UTF-8 text; rename the file"));
    if (HoldsControlCharacter(name))
        throw PlanError(Printable(path), 0, {},
                        Say("計画のファイル名に制御文字があります。名前を変えてください",
                            "the plan's file name holds a control character; rename the file"));
}

} // namespace

PlanError::PlanError(std::string file, std::int64_t line, std::string column, std::string detail)
    // Copies, not moves: the arguments of one call are made in no fixed order.
    : Error(ComposeMessage(file, line, column, detail), ErrorPlace{file, line, column}, detail)
{
}

std::size_t ParameterIndex(const Parameter& parameter)
{
    return static_cast<std::size_t>(&parameter - Parameters.data());
}

const Parameter* ConvertParameters(const FieldTexts& texts, ParameterValues& values)
{
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        const std::optional<std::int32_t> value = TryStrToInt(texts.*Parameters[i].text);
        if (!value)
            return &Parameters[i];
        values[i] = *value;
    }
    return nullptr;
}

std::int64_t Plan::trialCount() const
{
    std::int64_t count = 0;
    for (const PlanRow& row : rows)
        count += row.repeats;
    return count;
}

Plan ParsePlan(std::string_view bytes, const std::string& path)
{
    CheckPlanName(path);
    PlanBuilder builder(path);
    CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) { builder.add(record); });
    std::optional<CsvSyntaxError> error = reader.feed(bytes);
    if (!error)
        error = reader.finish();
    if (error)
        builder.fail(error->line, {}, error->message);
    if (!builder.hasHeader())
        builder.fail(0, {}, Say("計画が空です。列の名前を並べた見出しの行と、条件ごとに 1 行が必要です",
                                "the plan is empty: it needs a header row naming its columns and a row per condition"));
    if (!builder.hasRows())
        builder.fail(1, {}, Say("計画に見出しはありますが、条件がありません", "the plan has a header but no condition"));

    Plan plan;
    plan.path = path;
    plan.fileName = FileNameOf(path);
    plan.sha256 = Sha256Hex(bytes);
    for (HeaderColumn& column : builder.takeHeader())
        plan.columns.push_back(std::move(column.name));
    plan.rows = builder.takeRows();
    return plan;
}

Plan ReadPlan(const std::string& path)
{
    CheckPlanName(path);
    std::string bytes;
    try {
        bytes = ReadWholeFile(path, AtLink::Follow); // the user named it: it may be their link
    } catch (const FileError& error) {
        throw PlanError(path, 0, {}, error.reason());
    }
    return ParsePlan(bytes, path);
}

std::string FileNameOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FileStemOf(std::string_view path)
{
    std::string name = FileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace mlstim
