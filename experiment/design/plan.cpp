/*
 * Turns the bytes of a CSV plan into a checked Plan, or raises PlanError at the first fault with
 * file, line and column. ReadPlan loads the file and hands it to ParsePlan, which feeds a
 * CsvReader; the reader passes its records to a PlanBuilder, which takes the first as the header
 * and the later ones as rows. A row is built in a fixed order: cells to texts, texts to numbers,
 * method settings against those numbers, the trial total, then a test drawing. Only a row that
 * passes them all is kept.
 */
#include "experiment/design/plan.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/base/csv.h"
#include "language/language.h"
#include "files/read_file.h"
#include "files/sha256.h"
#include "stimulus/canvas.h"
#include "language/messages.h"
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
        // Digits alone are taken for a position, as columnName and readHeader produce it, and
        // shown without quotes: "4" gives "column 4", "step" gives "column 'step'".
        const bool position = column.find_first_not_of("0123456789") == std::string::npos;
        const std::string named = position ? column : "'" + column + "'";
        message += std::string(line > 0 ? ", " : ": ")
                   + Say(position ? column + " 列目" : "列 " + named, "column " + named);
    }
    return message + ": " + detail;
}

// The plan's own columns besides the parameters.
enum class Column { Parameter, Kind, Repeats, Label, Instruction, Method, Setting };

// One resolved header cell, so that readRow can go by role without looking names up again.
// parameter is null in the other roles and setting then still holds Step, so role has to be looked
// at first.
struct HeaderColumn {
    Column role;
    const Parameter* parameter; // for Column::Parameter
    std::string name;
    MethodColumn setting = MethodColumn::Step; // for Column::Setting
};

// The parameters and method columns come from their tables and follow them; the first five names
// are typed here and have to match those readHeader compares with.
std::string KnownColumns()
{
    std::string names = "kind, repeats, label, instruction, method";
    for (const Parameter& parameter : Parameters)
        names += ", " + std::string(parameter.name);
    for (const MethodColumnName& setting : MethodColumnNames)
        names += ", " + std::string(setting.name);
    return names;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// The values a method's column may hold.
std::pair<std::int32_t, std::int32_t> SettingRange(MethodColumn column)
{
    // The upper bound tells counts from lengths. The lower bound of 1 matters for more than the
    // message: readSettings divides by step and advances by it, so a step of 0 must not get
    // through. CompLengths does not come here, since readLengths checks its items itself.
    switch (column) {
    case MethodColumn::Reversals:
    case MethodColumn::MaxTrials:
        return {1, MaxMethodCount};
    default:
        return {1, MaxMethodLength};
    }
}

// Reads the plan record by record; the first fault raises PlanError.
class PlanBuilder {
public:
    explicit PlanBuilder(const std::string& path)
        : m_path(path)
    {
    }

    // Called once per CSV record, in file order. An empty m_header marks the next record as the
    // header, so a plan's first record is read as names whatever it holds. The text check runs
    // over all the cells before one is interpreted, because later steps such as checkInstruction
    // count on valid UTF-8.
    void add(const CsvRecord& record)
    {
        for (std::size_t i = 0; i < record.cells.size(); ++i)
            checkText(record, i);
        if (m_header.empty())
            readHeader(record);
        else
            readRow(record);
    }

    // Both take functions move the builder's data out, so hasHeader and hasRows have to be asked
    // before them.
    std::vector<HeaderColumn> takeHeader() { return std::move(m_header); }
    std::vector<PlanRow> takeRows() { return std::move(m_rows); }
    bool hasHeader() const { return !m_header.empty(); }
    bool hasRows() const { return !m_rows.empty(); }

    // Faults found in the builder leave through here with the plan's path filled in. Since it does
    // not return, the code after a failed check may dereference the optional or pointer just
    // tested.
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

    // The instruction is a short line under the standard one on the trial
    // screen: longer, it would take the stimuli's room, and a tab or an
    // escape sequence would show differently on each screen.
    void checkInstruction(std::int64_t line, const std::string& column, std::string_view cell) const
    {
        std::size_t characters = 0;
        for (std::size_t i = 0; i < cell.size(); ++i) {
            const auto byte = static_cast<unsigned char>(cell[i]);
            // U+0080..U+009F, the other control characters, are C2 80..C2 9F.
            const bool c1 = byte == 0xC2 && i + 1 < cell.size() && static_cast<unsigned char>(cell[i + 1]) < 0xA0;
            if (byte < 0x20 || byte == 0x7F || c1)
                fail(line, column,
                     Say("指示に制御文字があります。指示は画面に示す文字だけにしてください",
                         "the instruction holds a control character; keep to characters a screen shows"));
            // Counts code points, not bytes: a UTF-8 continuation byte has the form 10xxxxxx and
            // is skipped. "内向" is six bytes, E5 86 85 E5 90 91, of which the two E5 count, so it
            // has 2 characters.
            if ((byte & 0xC0) != 0x80)
                ++characters;
        }
        if (characters > MaxInstructionLength)
            fail(line, column,
                 Say("指示が " + std::to_string(characters) + " 文字あります。試行画面に収まるよう " +
                         std::to_string(MaxInstructionLength) + " 文字以内にしてください",
                     "the instruction has " + std::to_string(characters) + " characters; at most " +
                         std::to_string(MaxInstructionLength) + " fit on the trial screen"));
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
            else if (name == "instruction")
                header.role = Column::Instruction;
            else if (name == "method")
                header.role = Column::Method;
            else if (const std::optional<MethodColumn> setting = FindMethodColumn(name)) {
                header.role = Column::Setting;
                header.setting = *setting;
            } else if ((header.parameter = FindParameter(name)) == nullptr) {
                const std::string known = KnownColumns();
                fail(record.line, column,
                     name.empty() ? Say("見出しにこの列の名前がありません。列は " + known + " です",
                                        "the header names no column here; the columns are " + known)
                                  : Say("不明な列 " + Quoted(name) + " です。列は " + known + " です",
                                        "unknown column " + Quoted(name) + "; the columns are " + known));
            }
            // With a repeated name, one cell of a row would silently overwrite the other. m_header
            // holds just the earlier columns at this point, as the new one is pushed after the
            // loop.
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
        // Cells belong to columns by position, so a row needs exactly as many as the header. Under
        // five columns, a row of three cells fails at index 3, the fourth column's name; a row of
        // six fails at index 5, which has no name and is shown as column 6.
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
        // The methods' cells are read once the method is known, whatever
        // the order of the columns.
        std::vector<std::pair<const HeaderColumn*, std::string_view>> settings;
        // Set only when the cell is filled. Whether that is allowed depends on the method, which
        // may stand in a later column, so the test waits until after the loop.
        const HeaderColumn* compLength = nullptr;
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
                // text is a pointer to a member of FieldTexts, so this one assignment serves all
                // the parameters. The cell stays text until ConvertParameters runs on the complete
                // row.
                row.texts.*column.parameter->text = cell;
                if (column.parameter->name == "comp-length")
                    compLength = &column;
                break;
            case Column::Method: {
                const std::optional<Method> method = ParseMethod(cell);
                if (!method)
                    fail(row.line, column.name,
                         Quoted(cell)
                             + Say(" は測定法ではありません: rating、adjustment、limits、constant、staircase のどれかです",
                                   " is not a method: rating, adjustment, limits, constant or staircase"));
                row.method = *method;
                break;
            }
            case Column::Setting:
                // The pair points into m_header and views the record's cell. Both outlast this
                // call, since m_header stops growing once the header is read.
                settings.emplace_back(&column, cell);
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
                // The label goes into the results, the journal and the
                // manifest as it is, where a spreadsheet would run a cell
                // beginning with one of these as a formula.
                if (std::string_view("=+-@").find(cell.front()) != std::string_view::npos)
                    fail(row.line, column.name,
                         Say("ラベル " + Quoted(cell) + " が '" + std::string(1, cell.front())
                                 + "' で始まっています。表計算ソフトはこれを数式として実行するので、ラベルは =、+、-、@ "
                                   "以外の文字で始めてください",
                             "the label " + Quoted(cell) + " begins with '" + std::string(1, cell.front())
                                 + "', which a spreadsheet runs as a formula: start the label with a character "
                                   "other than =, +, - or @"));
                row.label = cell;
                break;
            case Column::Instruction:
                checkInstruction(row.line, column.name, cell);
                row.instruction = cell;
                break;
            }
        }

        // Converts all the parameters, so the initial texts of blank cells are converted too. It
        // has to come before readSettings, which works out the starts from the main line's value
        // in row.values.
        if (const Parameter* bad = ConvertParameters(row.texts, row.values))
            fail(row.line, std::string(bad->name), NotAnIntegerMessage(row.texts.*bad->text));

        // row.values cannot show whether the cell was filled, since a blank one converts from the
        // initial text; compLength can.
        if (compLength && row.method != Method::Rating)
            fail(row.line, compLength->name,
                 Say("測定法 " + std::string(MethodName(row.method))
                         + " では比較刺激の長さを試行ごとに決めるので、列 'comp-length' は空けておいてください",
                     "the method " + std::string(MethodName(row.method))
                         + " sets the comparison's length trial by trial: leave the column 'comp-length' blank"));
        // Has to come before the count below: for constant stimuli trialsPerRepeat is the size of
        // the list filled in here, which would still be empty.
        readSettings(row, settings);

        // The sum runs over the rows so far in 64 bits, and the row that passes the limit is
        // refused at once. Three repeats of a constant row with four lengths add 3 * 4 = 12; a row
        // of another method adds its repeats.
        m_trials += static_cast<std::int64_t>(row.repeats) * row.trialsPerRepeat();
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

    // Reads the method's cells into the row's settings and checks them
    // against each other and the main line.
    void readSettings(PlanRow& row, const std::vector<std::pair<const HeaderColumn*, std::string_view>>& cells) const
    {
        const std::string method(MethodName(row.method));
        // Records which cells were filled, which settings alone cannot tell: a typed step of 5 and
        // the default 5 look the same there.
        std::map<MethodColumn, std::string> given; // the column's name, for messages
        MethodSettings& settings = row.settings;
        for (const auto& [column, cell] : cells) {
            // For a rating row MethodUses refuses each column, so a single filled method cell
            // fails the row, and the return after the loop is reached with nothing left to check.
            if (!MethodUses(row.method, column->setting))
                fail(row.line, column->name,
                     Say("測定法 " + method + " はこの列を使いません。空けておいてください（別の測定法の行ではありませんか）",
                         "the method " + method + " does not use this column: leave it blank (is the row meant for another method?)"));
            given[column->setting] = column->name;
            if (column->setting == MethodColumn::CompLengths) {
                settings.compLengths = readLengths(row.line, column->name, cell);
                continue;
            }
            const auto [low, high] = SettingRange(column->setting);
            const std::optional<std::int32_t> value = TryStrToInt(cell);
            if (!value || *value < low || *value > high)
                fail(row.line, column->name,
                     Quoted(cell)
                         + Say(" は " + std::to_string(low) + " から " + std::to_string(high) + " の整数ではありません",
                               " is not an integer from " + std::to_string(low) + " to " + std::to_string(high)));
            switch (column->setting) {
            case MethodColumn::StartLength: settings.startLength = *value; break;
            case MethodColumn::StartOffset: settings.startOffset = *value; break;
            case MethodColumn::Step: settings.step = *value; break;
            case MethodColumn::MinLength: settings.minLength = *value; break;
            case MethodColumn::MaxLength: settings.maxLength = *value; break;
            case MethodColumn::MinStep: settings.minStep = *value; break;
            case MethodColumn::Reversals: settings.reversals = *value; break;
            case MethodColumn::MaxTrials: settings.maxTrials = *value; break;
            case MethodColumn::CompLengths: break;
            }
        }
        if (row.method == Method::Rating)
            return;

        // Names the column to blame. The fallback is needed because a default can break a check as
        // well as a typed value, and a column left blank is not in given.
        const auto name = [&](MethodColumn column, std::string_view fallback) {
            const auto found = given.find(column);
            return found == given.end() ? std::string(fallback) : found->second;
        };
        // True when both ends were typed. Limits, and constant stimuli without a list, insist on
        // that and do not make do with the default range.
        const bool range = given.contains(MethodColumn::MinLength) && given.contains(MethodColumn::MaxLength);
        if (row.method == Method::Limits && !range)
            fail(row.line, {},
                 Say("測定法 limits には系列の範囲 min-length と max-length が必要です",
                     "the method limits needs the range of its series, min-length and max-length"));
        if (row.method == Method::Constant) {
            const bool list = given.contains(MethodColumn::CompLengths);
            if (list && (given.contains(MethodColumn::MinLength) || given.contains(MethodColumn::MaxLength)
                         || given.contains(MethodColumn::Step)))
                fail(row.line, name(MethodColumn::CompLengths, "comp-lengths"),
                     Say("比較刺激の長さは comp-lengths か min-length..max-length（と step）のどちらか一方で指定してください",
                         "give the comparison lengths either as comp-lengths or as min-length..max-length (and step), not both"));
            if (!list && !range)
                fail(row.line, {},
                     Say("測定法 constant には比較刺激の長さ（comp-lengths、または min-length と max-length）が必要です",
                         "the method constant needs its comparison lengths: comp-lengths, or min-length and max-length"));
        }
        // Defaults take part, so a typed min-length is also held against the default max-length of
        // a blank cell. Equal ends pass, such as 150 and 150, except for limits, whose series
        // needs two different ends to run between.
        if (settings.minLength > settings.maxLength
            || (row.method == Method::Limits && settings.minLength == settings.maxLength))
            fail(row.line, name(MethodColumn::MaxLength, "max-length"),
                 Say("max-length（" + std::to_string(settings.maxLength) + "）が min-length（"
                         + std::to_string(settings.minLength) + "）より大きくありません",
                     "max-length (" + std::to_string(settings.maxLength) + ") is not above min-length ("
                         + std::to_string(settings.minLength) + ")"));
        // A blank step counts as its default here: min-step 8 with no step typed fails against 5.
        if (settings.minStep > settings.step)
            fail(row.line, name(MethodColumn::MinStep, "min-step"),
                 Say("min-step（" + std::to_string(settings.minStep) + "）が step（" + std::to_string(settings.step)
                         + "）より大きいです",
                     "min-step (" + std::to_string(settings.minStep) + ") is above step ("
                         + std::to_string(settings.step) + ")"));
        // Both ends belong to the range. length is 64-bit because callers pass the main line plus
        // or minus the offset, and the main line may be any int32_t at this point, so a 32-bit sum
        // could overflow.
        const auto inRange = [&](std::int64_t length, MethodColumn column, std::string_view fallback,
                                 const std::string& what) {
            if (length < settings.minLength || length > settings.maxLength)
                fail(row.line, name(column, fallback),
                     Say(what + "（" + std::to_string(length) + "）が min-length..max-length（"
                             + std::to_string(settings.minLength) + ".." + std::to_string(settings.maxLength)
                             + "）の外です",
                         what + " (" + std::to_string(length) + ") is outside min-length..max-length ("
                             + std::to_string(settings.minLength) + ".." + std::to_string(settings.maxLength) + ")"));
        };
        const std::int64_t main = row.mainLength();
        if (row.method == Method::Adjustment) {
            if (settings.startLength)
                inRange(*settings.startLength, MethodColumn::StartLength, "start-length", Say("開始の長さ", "the start"));
            else {
                inRange(main + settings.startOffset, MethodColumn::StartOffset, "start-offset",
                        Say("上からの開始の長さ", "the start from above"));
                inRange(main - settings.startOffset, MethodColumn::StartOffset, "start-offset",
                        Say("下からの開始の長さ", "the start from below"));
            }
        }
        // The two tracks start on opposite sides of the main line, so both ends are tested. There
        // is no start-length to consider, since MethodUses refuses that column for a staircase.
        if (row.method == Method::Staircase) {
            inRange(main + settings.startOffset, MethodColumn::StartOffset, "start-offset",
                    Say("下降系列の開始の長さ", "the descending track's start"));
            inRange(main - settings.startOffset, MethodColumn::StartOffset, "start-offset",
                    Say("上昇系列の開始の長さ", "the ascending track's start"));
        }
        if (row.method == Method::Constant && settings.compLengths.empty()) {
            // The number of lengths is worked out before one is stored. From 100 to 130 by 10 it
            // is 30 / 10 + 1 = 4; by 7 it is 4 + 1 = 5, ending at 128, since max-length is a bound
            // that need not be hit. step is at least 1, typed or by default, so the division is
            // defined and the loop below ends.
            const std::int32_t count = (settings.maxLength - settings.minLength) / settings.step + 1;
            if (count > MaxMethodCount)
                fail(row.line, name(MethodColumn::Step, "step"),
                     Say("比較刺激の長さが " + std::to_string(MaxMethodCount) + " 個を超えます",
                         "the row makes more than " + std::to_string(MaxMethodCount) + " comparison lengths"));
            // After this both forms of a constant row look alike: compLengths holds the lengths,
            // ascending here and in the typed order for a list.
            for (std::int32_t length = settings.minLength; length <= settings.maxLength; length += settings.step)
                settings.compLengths.push_back(length);
        }
    }

    // A list of lengths separated by ';' ("100;110;120").
    std::vector<std::int32_t> readLengths(std::int64_t line, const std::string& column, std::string_view cell) const
    {
        // Lengths are kept in the order typed and equal ones are not merged: "100;100" gives two
        // entries, which trialsPerRepeat counts as two trials.
        std::vector<std::int32_t> lengths;
        std::size_t start = 0;
        for (;;) {
            // find gives npos after the last ';', and min turns that into the end of the cell.
            // After a trailing ';' start equals cell.size(), which substr accepts, and the last
            // piece is empty text.
            const std::size_t end = std::min(cell.find(';', start), cell.size());
            const std::string_view text = cell.substr(start, end - start);
            const std::optional<std::int32_t> length = TryStrToInt(text);
            if (!length || *length < 1 || *length > MaxMethodLength)
                fail(line, column,
                     Quoted(text)
                         + Say(" は 1 から " + std::to_string(MaxMethodLength)
                                   + " の長さではありません（長さは 100;110;120 のように ; で区切ります）",
                               " is not a length from 1 to " + std::to_string(MaxMethodLength)
                                   + " (lengths are separated by ';', as in 100;110;120)"));
            lengths.push_back(*length);
            if (lengths.size() > static_cast<std::size_t>(MaxMethodCount))
                fail(line, column,
                     Say("長さが " + std::to_string(MaxMethodCount) + " 個を超えます",
                         "more than " + std::to_string(MaxMethodCount) + " lengths"));
            if (end == cell.size())
                return lengths;
            start = end + 1;
        }
    }

    std::string m_path;
    // Empty until the header record has been read; add and checkText tell the two phases apart by
    // that.
    std::vector<HeaderColumn> m_header;
    std::vector<PlanRow> m_rows;
    std::int64_t m_trials = 0;
    // The test drawing in readRow goes onto these two canvases, which are kept from row to row;
    // the builder does not read the picture.
    Canvas m_image1;
    Canvas m_image2;
};

// Whether the text holds a control character: C0 (with DEL) or, in UTF-8
// text, C1.
bool HoldsControlCharacter(std::string_view text)
{
    // Expects valid UTF-8, which both callers test first; only then does C2 followed by a byte up
    // to 9F mean a C1 character. C2 85 is one, while C2 A0, a no-break space, passes.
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
        // The length the lead byte promises. A stray continuation byte (80 to BF) falls in the
        // last case as 2, and IsValidUtf8 then turns it down.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::string_view character = path.substr(i, length);
        if (character.size() == length && IsValidUtf8(character) && !HoldsControlCharacter(character)) {
            shown += character;
            i += length;
        } else {
            // Just one byte is escaped before the next try, so a good character right after a
            // broken byte still shows as itself. A line feed becomes \x0A: high digit 0, low digit
            // A.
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
    // Looks at the last part of the path alone, the part that goes into the results' names. The
    // UTF-8 test comes first, as HoldsControlCharacter depends on it. The messages show the path
    // through Printable, since the refused bytes would otherwise stand in them as they are.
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

// Measures the distance from the start of the array, so parameter must refer to an element of
// Parameters itself; a reference to a copy would give a meaningless index.
std::size_t ParameterIndex(const Parameter& parameter)
{
    return static_cast<std::size_t>(&parameter - Parameters.data());
}

// Returns the first parameter whose text does not convert, or null when all did. On failure the
// values before it have already been overwritten, so use values only after a null result.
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

// For constant stimuli this is 0 until readSettings has filled compLengths.
std::int32_t PlanRow::trialsPerRepeat() const
{
    return method == Method::Constant ? static_cast<std::int32_t>(settings.compLengths.size()) : 1;
}

// Reads the converted value, so ConvertParameters must have run on the row. The result of
// FindParameter is used directly: "main-length" has to stay a name in Parameters.
std::int32_t PlanRow::mainLength() const
{
    return values[ParameterIndex(*FindParameter("main-length"))];
}

std::int64_t Plan::trialCount() const
{
    std::int64_t count = 0;
    for (const PlanRow& row : rows)
        count += static_cast<std::int64_t>(row.repeats) * row.trialsPerRepeat();
    return count;
}

// path serves for messages and names; nothing is opened here. A fault in a record is thrown by the
// callback straight out of the reader, while a fault in the CSV syntax comes back as error and is
// raised below.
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
    // Taken over the bytes as given, not the parsed cells, so two plans with the same rows but
    // different line ends or quoting get different sums.
    plan.sha256 = Sha256Hex(bytes);
    for (HeaderColumn& column : builder.takeHeader())
        plan.columns.push_back(std::move(column.name));
    plan.rows = builder.takeRows();
    return plan;
}

// Checks the name before the file is opened; ParsePlan checks it again because it can also be
// called directly with bytes.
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

// Without a slash the whole path is the name; a path that ends in a slash gives an empty one.
std::string FileNameOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Cuts at the last dot: "fin.angle.csv" gives "fin.angle". A dot in front belongs to the name, so
// ".csv" stays whole, as does a name without a dot.
std::string FileStemOf(std::string_view path)
{
    std::string name = FileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace mlstim
