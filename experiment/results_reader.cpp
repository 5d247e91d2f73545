/*
 * Reads a results file as a stream, checking each CSV record and handing it to a callback as a
 * ResultRow, and raises ResultsError at the first fault. ReadResults opens the file, has RowReader
 * check the header, then passes one ResultRow object through all the records; RowReader compares
 * each record with the texts left there by the one before, so records must go through in order and
 * into that same object. EffectiveRatings works apart from this: rows added to it go through the
 * trial rule, which tells which ratings stand.
 */
#include "experiment/results_reader.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/csv_lines.h"
#include "experiment/language.h"
#include "experiment/local_time.h"
#include "experiment/participant.h"
#include "experiment/rating_scale.h"
#include "files/read_file.h"
#include "stimulus/str_to_decimal.h"
#include "stimulus/str_to_int.h"

namespace mlstim {

namespace {

// A line of 0 or less marks a fault of the file as a whole, and the message then names no line.
std::string ComposeMessage(const std::string& file, std::int64_t line, const std::string& detail)
{
    if (line <= 0)
        return file + ": " + detail;
    return file + Say(": " + std::to_string(line) + " 行目: ", ": line " + std::to_string(line) + ": ") + detail;
}

// Cell positions in the order of ResultColumns(): header() holds the file to that order, and row()
// then indexes by these numbers alone. The parameters start at 8, so with twelve of them
// ComparisonSide is 20 and CellCount 29. A new column needs the same place here, in
// ResultColumns() and in FormatResultRow.
enum Cell : std::size_t {
    Participant,
    PlanFile,
    Seed,
    TrialNumber,
    Block,
    PlanLine,
    Label,
    Kind,
    FirstParameter,
    ComparisonSide = FirstParameter + Parameters.size(),
    Rating,
    Wording,
    Score,
    RtMs,
    Time,
    MainLengthDeg,
    CompLengthDeg,
    Withdrawn,
    CellCount,
};

// The whole text must be one number that fits the type, without leading space or plus sign. For
// "12x" the result is false although value already holds 12, so value is not to be used after a
// failure.
template <typename Integer>
bool ParseInteger(std::string_view text, Integer& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// A visual angle: any finite decimal, negative for a condition with a
// negative length, which draws like any other.
bool ParseDegrees(std::string_view text, double& value)
{
    const std::optional<double> read = TryStrToDecimal(text);
    if (read)
        value = *read;
    return read.has_value();
}

// Checks a record and fills the row from it. Most text cells repeat from
// row to row (the participant, the plan, a condition's texts): a cell equal
// to the text the row already holds was checked and converted with the row
// before, and is neither copied nor converted again.
class RowReader {
public:
    RowReader(const std::string& path)
        : m_path(path)
    {
    }

    void header(const CsvLine& record) const
    {
        const std::vector<std::string>& columns = ResultColumns();
        // Runs to the longer of the two lists, so that both a missing and an extra column are met.
        // A column left out in the middle shows up as a mismatch at its position, since the next
        // name has moved into it.
        for (std::size_t i = 0; i < std::max(columns.size(), record.cells.size()); ++i) {
            if (i >= record.cells.size())
                fail(record.line, Say("見出しに列 '" + columns[i] + "' がありません",
                                      "the header lacks the column '" + columns[i] + "'"));
            if (i >= columns.size())
                fail(record.line, Say("見出しの最後の列 '" + columns.back() + "' の後に列 '"
                                          + std::string(record.cells[i]) + "' があります",
                                      "the header has a column '" + std::string(record.cells[i])
                                          + "' after the last one, '" + columns.back() + "'"));
            if (record.cells[i] != columns[i])
                fail(record.line, Say("見出しの " + std::to_string(i + 1) + " 列目が '" + std::string(record.cells[i])
                                          + "' ですが、結果ファイルでは '" + columns[i] + "' です",
                                      "the header's column " + std::to_string(i + 1) + " is '"
                                          + std::string(record.cells[i]) + "' where a results file has '" + columns[i]
                                          + "'"));
        }
    }

    // The row must be the object the previous call filled, unchanged since, because repeated cells
    // leave its texts and converted values as they are. A fault is raised midway, with the row
    // partly overwritten.
    void row(const CsvLine& record, ResultRow& row)
    {
        const auto& cells = record.cells;
        if (cells.size() != CellCount)
            fail(record.line, Say("行のセルが " + std::to_string(cells.size()) + " 個で、見出しは "
                                      + std::to_string(CellCount) + " 個です",
                                  "the row has " + std::to_string(cells.size()) + " cells, the header "
                                      + std::to_string(CellCount)));
        // A cell that is not what its column holds; what is said as the
        // noun it is not, in each language.
        const auto bad = [&](Cell cell, const std::string& japanese, const std::string& english) {
            const std::string cellText = "'" + std::string(cells[cell]) + "'";
            fail(record.line, Say("列 '" + ResultColumns()[cell] + "': " + cellText + " は" + japanese + "ではありません",
                                  "column '" + ResultColumns()[cell] + "': " + cellText + " is not " + english));
        };
        // Whether the cell differs from the text held (which it then
        // replaces), so that it needs checking.
        const bool first = !m_primed;
        // On the first row the held texts are just the empty ones of a new object, never checked,
        // so each cell counts as changed. Otherwise an empty participant cell would equal the held
        // text and skip its check.
        const auto changed = [&](std::string& held, Cell cell) {
            if (!first && held == cells[cell])
                return false;
            held.assign(cells[cell]);
            return true;
        };

        if (changed(row.participant, Participant) && !ParticipantProblem(row.participant).empty())
            bad(Participant, "参加者ID", "a participant ID");
        changed(row.plan, PlanFile);
        if (!ParseInteger(cells[Seed], row.seed))
            bad(Seed, "シード", "a seed");
        if (!ParseInteger(cells[TrialNumber], row.trial) || row.trial < 1)
            bad(TrialNumber, "試行番号", "a trial number");
        if (!ParseInteger(cells[Block], row.block) || row.block < 1)
            bad(Block, "ブロック番号", "a block number");
        if (!ParseInteger(cells[PlanLine], row.planLine) || row.planLine < 2)
            bad(PlanLine, "プランの条件の行番号", "a line of a plan's condition");
        changed(row.label, Label);
        if (changed(row.kind, Kind)) {
            const std::optional<std::int32_t> kind = ParseFigureKind(row.kind);
            if (!kind)
                bad(Kind, "図形の種類", "a figure kind");
            row.kindIndex = *kind;
        }
        // The same conversion as ConvertParameters, text by text.
        for (std::size_t i = 0; i < Parameters.size(); ++i) {
            const auto cell = static_cast<Cell>(FirstParameter + i);
            // An unchanged text keeps the value converted from it earlier, so texts and values
            // must only ever change together.
            if (!changed(row.texts.*Parameters[i].text, cell))
                continue;
            const std::optional<std::int32_t> value = TryStrToInt(cells[cell]);
            if (!value)
                bad(cell, "整数", "an integer");
            row.values[i] = *value;
        }

        const std::optional<Side> side = ParseSide(cells[ComparisonSide]);
        if (!side)
            bad(ComparisonSide, "側（right または left）", "a side, right or left");
        row.comparisonSide = *side;
        // Stays null both for a cell that is no integer and for a number without a category, so
        // "x" and 8 get the same message.
        const RatingCategory* category = nullptr;
        if (ParseInteger(cells[Rating], row.rating))
            category = FindRating(row.rating);
        if (!category)
            bad(Rating, " 1～7 の評定", "a rating from 1 to 7");
        // Wording and score repeat what the rating says, so both are held to its category: a row
        // in which only the rating was altered is refused.
        if (cells[Wording] != category->wording)
            bad(Wording, "評定 " + std::to_string(row.rating) + " の言葉 '" + std::string(category->wording) + "' ",
                "the wording of rating " + std::to_string(row.rating) + ", '" + std::string(category->wording) + "'");
        changed(row.wording, Wording);
        if (!ParseInteger(cells[Score], row.score) || row.score != category->score)
            bad(Score, "評定 " + std::to_string(row.rating) + " の得点 " + std::to_string(category->score) + " ",
                "the score of rating " + std::to_string(row.rating) + ", " + std::to_string(category->score));
        if (!ParseInteger(cells[RtMs], row.rtMs) || row.rtMs < 0)
            bad(RtMs, "ミリ秒単位の反応時間", "a response time in milliseconds");
        if (changed(row.time, Time) && !IsLocalIsoTime(row.time))
            bad(Time, " 2026-12-15T14:03:07+09:00 のような地方時", "a local time like 2026-12-15T14:03:07+09:00");
        if (changed(m_mainLengthDeg, MainLengthDeg) && !ParseDegrees(m_mainLengthDeg, row.mainLengthDeg))
            bad(MainLengthDeg, "度単位の角度", "an angle in degrees");
        if (changed(m_compLengthDeg, CompLengthDeg) && !ParseDegrees(m_compLengthDeg, row.compLengthDeg))
            bad(CompLengthDeg, "度単位の角度", "an angle in degrees");
        if (cells[Withdrawn] != "0" && cells[Withdrawn] != "1")
            bad(Withdrawn, " 0 または 1 ", "0 or 1");
        row.withdrawn = cells[Withdrawn] == "1";
        // Set only after the last check, since a row that failed midway may hold texts that were
        // not checked.
        m_primed = true;
    }

    // Each bad() in row() ends here and does not return, which is why kind, value, side and
    // category can be dereferenced after their checks.
    [[noreturn]] void fail(std::int64_t line, const std::string& detail) const
    {
        throw ResultsError(m_path, line, detail);
    }

private:
    // A reference, not a copy: the path given to the constructor must outlive the reader.
    const std::string& m_path;
    bool m_primed = false; // a whole row has been read: the texts held are checked
    // The degrees' texts, which the row holds only as numbers.
    std::string m_mainLengthDeg;
    std::string m_compLengthDeg;
};

} // namespace

// The base class is initialised before the members, so the message is composed before file and
// detail are moved from.
ResultsError::ResultsError(std::string file, std::int64_t line, std::string detail)
    : Error(ComposeMessage(file, line, detail)), m_file(std::move(file)), m_line(line), m_detail(std::move(detail))
{
}

// Rows ahead of a faulty one have already gone to onRow when ResultsError is raised, so a caller
// that wants all or nothing must hold its results back until this returns. The row passed is
// overwritten by the next record: a callback that keeps it must copy it.
ResultsSummary ReadResults(const std::string& path, const std::function<void(const ResultRow&, std::int64_t)>& onRow)
{
    const ReadableFile opened = [&] {
        try {
            // A results file the user named may be a link of theirs; the
            // session's journal is appended to only through an open that
            // refuses links (AppendFile::Open).
            return ReadableFile::Open(path, AtLink::Follow);
        } catch (const FileError& error) {
            throw ResultsError(path, 0, error.reason());
        }
    }();
    const int fd = opened.fd();

    RowReader reader(path);
    ResultsSummary summary;
    ResultRow row;
    try {
        CsvLineFile file(fd);
        CsvLine record;
        // A header with no rows after it is a valid file with a count of zero; without a complete
        // header line, control reaches the error at the end.
        if (file.next(record)) {
            reader.header(record);
            while (file.next(record)) {
                reader.row(record, row);
                ++summary.rows;
                onRow(row, record.line);
            }
            // A torn last line is not a fault here: it is only reported, so that the caller can
            // warn or have ResultsLog::Append cut it off.
            summary.tornTail = file.tail();
            return summary;
        }
        summary.tornTail = file.tail();
    } catch (const CsvLineError& error) {
        reader.fail(error.line(), error.detail());
    }
    throw ResultsError(path, 0,
                       summary.tornTail ? Say("ファイルには書きかけの見出し行しかありません",
                                              "the file holds only a torn header line")
                                        : Say("ファイルが空です。結果ファイルは見出しの行から始まります",
                                              "the file is empty: a results file starts with its header"));
}

// Rows must be added in file order, since a withdrawal acts on the rating standing at that moment.
// Only the trial number of a withdrawal's row is used.
void EffectiveRatings::add(const ResultRow& row, const std::string& file, std::int64_t line)
{
    if (row.withdrawn)
        m_rule.withdraw(row.trial, file, line);
    else
        m_rule.rate(row.trial, row, file, line);
}

const ResultRow* EffectiveRatings::rating(std::int32_t trial) const
{
    return m_rule.rating(trial);
}

// The map holds copies sorted by trial, whatever order the rule visits them in, and later add()
// calls do not change it.
std::map<std::int32_t, ResultRow> EffectiveRatings::ratings() const
{
    std::map<std::int32_t, ResultRow> standing;
    m_rule.forEach([&](std::int32_t trial, const ResultRow& row) { standing.emplace(trial, row); });
    return standing;
}

} // namespace mlstim
