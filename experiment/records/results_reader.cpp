#include "experiment/records/results_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/base/csv_lines.h"
#include "language/language.h"
#include "files/read_file.h"

namespace mlstim {

namespace {

std::string ComposeMessage(const std::string& file, std::int64_t line, const std::string& detail)
{
    if (line <= 0)
        return file + ": " + detail;
    return file + Say(": " + std::to_string(line) + " 行目: ", ": line " + std::to_string(line) + ": ") + detail;
}

// A repeating column's cell as last read, kept in place: most are a few
// bytes, copied and compared here rather than through the string class and
// the library's memcmp. A longer cell is not kept, and is read every time.
class HeldCell {
public:
    bool same(std::string_view cell) const
    {
        if (m_size != cell.size())
            return false;
        for (std::size_t i = 0; i < cell.size(); ++i) {
            if (m_bytes[i] != cell[i])
                return false;
        }
        return true;
    }
    void hold(std::string_view cell)
    {
        if (cell.size() > m_bytes.size()) {
            m_size = None;
            return;
        }
        std::copy(cell.begin(), cell.end(), m_bytes.begin());
        m_size = cell.size();
    }

private:
    static constexpr std::size_t None = ~std::size_t{0};
    std::array<char, 48> m_bytes;
    std::size_t m_size = None;
};

// Checks a record and fills the row from it, column by column as the
// column table reads each cell. Most text cells repeat from row to row (the
// participant, the plan, a condition's texts): in a repeating column, a cell
// equal to the one read before was checked and converted with the row
// before, and is neither copied nor converted again. A column checked
// against another (the wording against the rating, the answer against the
// method) never repeats: the same cell may be wrong beside another rating.
class RowReader {
public:
    RowReader(const std::string& path)
        : m_path(path)
    {
    }

    // A header that ends at `withdrawn` is that of a file written before
    // the method's columns: its rows are ratings, read with the columns
    // they have.
    void header(const CsvLine& record)
    {
        const std::vector<std::string>& all = ResultColumns();
        m_columns = record.cells.size() == RatingOnlyColumns ? RatingOnlyColumns : all.size();
        const std::vector<std::string> columns(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(m_columns));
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

    void row(const CsvLine& record, ResultRow& row)
    {
        const std::vector<ResultColumn>& columns = ResultColumnTable();
        const auto& cells = record.cells;
        if (cells.size() != m_columns)
            fail(record.line, Say("行のセルが " + std::to_string(cells.size()) + " 個で、見出しは "
                                      + std::to_string(m_columns) + " 個です",
                                  "the row has " + std::to_string(cells.size()) + " cells, the header "
                                      + std::to_string(m_columns)));
        for (std::size_t i = 0; i < m_columns; ++i) {
            const ResultColumn& column = columns[i];
            if (column.repeats) {
                if (m_primed && m_held[i].same(cells[i]))
                    continue;
                m_held[i].hold(cells[i]);
            }
            if (const std::optional<CellFault> fault = column.read(cells[i], row, column.parameter)) {
                const std::string cell = "'" + std::string(cells[i]) + "'";
                fail(record.line, Say("列 '" + column.name + "': " + cell + " は" + fault->japanese + "ではありません",
                                      "column '" + column.name + "': " + cell + " is not " + fault->english));
            }
        }
        // Without the method's columns every row is a rating: a blank
        // rating, which only the other methods' rows have, is a fault.
        if (row.rating == 0 && m_columns == RatingOnlyColumns)
            fail(record.line, Say("列 'rating': '' は 1～7 の評定ではありません",
                                  "column 'rating': '' is not a rating from 1 to 7"));
        m_primed = true;
    }

    [[noreturn]] void fail(std::int64_t line, const std::string& detail) const
    {
        throw ResultsError(m_path, line, detail);
    }

private:
    const std::string& m_path;
    std::size_t m_columns = 0; // as the header has them
    bool m_primed = false; // a whole row has been read: the texts held are checked
    // The cells of the repeating columns as last read, by column.
    std::vector<HeldCell> m_held = std::vector<HeldCell>(ResultColumnTable().size());
};

} // namespace

ResultsError::ResultsError(std::string file, std::int64_t line, std::string detail)
    // Copies, not moves: the arguments of one call are made in no fixed order.
    : Error(ComposeMessage(file, line, detail), ErrorPlace{file, line, {}}, detail)
{
}

ReadableFile OpenResultsFile(const std::string& path)
{
    try {
        // A results file the user named may be a link of theirs; the
        // session's journal is appended to only through an open that
        // refuses links (AppendFile::Open).
        return ReadableFile::Open(path, AtLink::Follow);
    } catch (const FileError& error) {
        throw ResultsError(path, 0, error.reason());
    }
}

ResultsSummary ReadResults(const std::string& path, const std::function<void(const ResultRow&, std::int64_t)>& onRow)
{
    return ReadResults(OpenResultsFile(path), path, onRow);
}

ResultsSummary ReadResults(const ReadableFile& file, const std::string& path,
                           const std::function<void(const ResultRow&, std::int64_t)>& onRow)
{
    const int fd = file.fd();

    RowReader reader(path);
    ResultsSummary summary;
    ResultRow row;
    try {
        CsvLineFile file(fd);
        CsvLine record;
        if (file.next(record)) {
            reader.header(record);
            while (file.next(record)) {
                reader.row(record, row);
                ++summary.rows;
                onRow(row, record.line);
            }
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

ResultsSummary ReadResultsText(std::string_view bytes, const std::string& name,
                               const std::function<void(const ResultRow&, std::int64_t)>& onRow)
{
    RowReader reader(name);
    ResultsSummary summary;
    ResultRow row;
    bool headerRead = false;
    CsvReader csv(CsvReader::Tail::Report, [&](const CsvRecord& record) {
        const CsvLine line{record.cells, record.line};
        if (!headerRead) {
            reader.header(line);
            headerRead = true;
            return;
        }
        reader.row(line, row);
        ++summary.rows;
        onRow(row, record.line);
    });
    std::optional<CsvSyntaxError> error = csv.feed(bytes);
    if (!error)
        error = csv.finish(&summary.tornTail);
    if (error)
        reader.fail(error->line, error->message);
    if (headerRead)
        return summary;
    throw ResultsError(name, 0,
                       summary.tornTail ? Say("ファイルには書きかけの見出し行しかありません",
                                              "the file holds only a torn header line")
                                        : Say("ファイルが空です。結果ファイルは見出しの行から始まります",
                                              "the file is empty: a results file starts with its header"));
}

struct ResultLineReader::State {
    std::string file;
    RowReader reader{file};
    ResultRow row;
};

ResultLineReader::ResultLineReader(std::string file)
    : m_state(std::make_unique<State>())
{
    m_state->file = std::move(file);
    const std::vector<std::string>& names = ResultColumns();
    const std::vector<std::string_view> header(names.begin(), names.end());
    m_state->reader.header(CsvLine{header, 0});
}

ResultLineReader::~ResultLineReader() = default;

const ResultRow& ResultLineReader::read(std::string_view text, std::int64_t line)
{
    RowReader& reader = m_state->reader;
    // A line break would make two rows of one, or cut one in two.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        reader.fail(line, Say("結果の行に改行があります。結果の行は 1 行です",
                              "the results row holds a line break; a results row is one line"));
    bool read = false;
    CsvReader csv(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
        reader.row(CsvLine{record.cells, line}, m_state->row);
        read = true;
    });
    std::optional<CsvSyntaxError> error = csv.feed(text);
    if (!error)
        error = csv.finish();
    if (error)
        reader.fail(line, error->message);
    if (!read)
        reader.fail(line, Say("結果の行が空です", "the results row is empty"));
    return m_state->row;
}

void EffectiveRatings::add(const ResultRow& row, const std::string& file, std::int64_t line)
{
    if (row.rating == 0) {
        // A row of another method: the reader has checked that it has one.
        if (m_rule.rating(row.trial))
            MixedMethods(row.trial, 0, file, line);
        m_presentationRule.add(row.trial, *ParseMethod(row.method), row.presentation, file, line);
        m_presented[row.trial].push_back(row);
        m_presentedLine.emplace(row.trial, line);
        return;
    }
    if (!m_presented.empty()) {
        if (const auto found = m_presentedLine.find(row.trial); found != m_presentedLine.end())
            MixedMethods(row.trial, found->second, file, line);
    }
    if (row.withdrawn)
        m_rule.withdraw(row.trial, file, line);
    else
        m_rule.rate(row.trial, row, file, line);
}

const ResultRow* EffectiveRatings::rating(std::int32_t trial) const
{
    return m_rule.rating(trial);
}

const std::vector<ResultRow>* EffectiveRatings::presented(std::int32_t trial) const
{
    const auto found = m_presented.find(trial);
    return found == m_presented.end() ? nullptr : &found->second;
}

std::map<std::int32_t, ResultRow> EffectiveRatings::ratings() const
{
    std::map<std::int32_t, ResultRow> standing;
    m_rule.forEach([&](std::int32_t trial, const ResultRow& row) { standing.emplace(trial, row); });
    return standing;
}

} // namespace mlstim
