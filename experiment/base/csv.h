#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mlstim {

// One record of a CSV file as the reader hands it over: its cells (views
// valid only during the callback), the line of the file where it starts (the first
// line is 1; a quoted cell may hold line breaks, so a record can span lines)
// and the byte offset of its start.
struct CsvRecord {
    std::span<const std::string_view> cells;
    std::int64_t line = 0;
    std::uint64_t offset = 0;
};

// What was left at the end of the bytes without a line break closing it.
struct CsvTail {
    std::int64_t line = 0;    // the line where the unfinished record starts
    std::uint64_t offset = 0; // its first byte: the file's length without it
    std::uint64_t bytes = 0;  // how many bytes it holds
};

// A CSV syntax error (a stray quote, a quoted cell never closed) at a line.
struct CsvSyntaxError {
    std::int64_t line = 0;
    std::string message;
};

// Streams RFC 4180 CSV one record at a time, in memory bounded by the
// longest record: plans, typed by hand, whose stray quotes it reports and
// whose last line may lack its line break. (Results files, one row per line
// and long, go through CsvLineFile.) The cells of a record are split and
// unquoted by the Fast C++ CSV Parser's quote policy, as CsvLineFile's are;
// the reader itself only finds where records end and checks the quoting.
//
// A leading UTF-8 byte-order mark is skipped. CRLF, LF and a lone CR (old
// Mac files) each end a line, and each counts as one line in the numbers
// given. Cells are exactly the bytes between the commas: no space is
// trimmed. Empty lines between records are skipped. A quoted cell may hold
// line breaks; a NUL byte is a syntax error.
class CsvReader {
public:
    // How the last record is treated when the bytes do not end with the
    // line break that closes it.
    enum class Tail {
        Accept, // a plan typed in an editor may lack the final line break
        Report, // an append-only log: an unclosed record is torn, not data
    };
    using Callback = std::function<void(const CsvRecord&)>;

    CsvReader(Tail tail, Callback onRecord);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Feeds the next bytes; they may end anywhere, even inside a cell.
    // Returns a syntax error, if any; the reader is then spent.
    std::optional<CsvSyntaxError> feed(std::string_view bytes);
    // Ends the input. With Tail::Report, an unclosed last record is returned
    // as the tail (and not handed to the callback); with Tail::Accept it is
    // handed over as a record, or is a syntax error when a quote is open.
    std::optional<CsvSyntaxError> finish(std::optional<CsvTail>* tail = nullptr);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Appends one cell to a CSV line, quoted by RFC 4180 when it holds a comma,
// a quote or a line break (quotes doubled inside), as it is otherwise.
void AppendCsvCell(std::string& line, std::string_view cell);

// The files mlstim writes as CSV (results, summaries, manifests) start with
// the UTF-8 byte-order mark and end each line in CRLF, so that a spreadsheet
// reads the Japanese labels as UTF-8 whatever the system's own encoding.
inline constexpr std::string_view CsvByteOrderMark = "\xEF\xBB\xBF";

// Appends the cells as one such line, CRLF included.
void AppendCsvLine(std::string& csv, const std::vector<std::string>& cells);

// The same line written cell by cell straight into the text, for files of
// many rows: `CsvLineWriter(text) << a << b << ...;` and the line ends (CRLF)
// when the writer goes out of scope.
class CsvLineWriter {
public:
    explicit CsvLineWriter(std::string& csv)
        : m_csv(csv)
    {
    }
    CsvLineWriter(const CsvLineWriter&) = delete;
    CsvLineWriter& operator=(const CsvLineWriter&) = delete;
    ~CsvLineWriter() { m_csv += "\r\n"; }

    CsvLineWriter& operator<<(std::string_view cell)
    {
        if (m_cells++ > 0)
            m_csv += ',';
        AppendCsvCell(m_csv, cell);
        return *this;
    }

    // An integer, in decimal (never quoted).
    CsvLineWriter& operator<<(std::int64_t value)
    {
        if (m_cells++ > 0)
            m_csv += ',';
        char digits[24];
        m_csv.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
        return *this;
    }

    // Cells made once for many lines (count of them, each as
    // AppendCsvCell appends it, joined by commas).
    CsvLineWriter& joined(std::string_view cells, std::size_t count)
    {
        if (m_cells > 0 && count > 0)
            m_csv += ',';
        m_csv += cells;
        m_cells += count;
        return *this;
    }

private:
    std::string& m_csv;
    std::size_t m_cells = 0;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

} // namespace mlstim
