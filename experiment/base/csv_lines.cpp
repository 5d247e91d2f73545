#include "experiment/base/csv_lines.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "language/language.h"
#include "files/read_file.h"

#include "experiment/base/fast_csv_parser.h"

namespace mlstim {

namespace {

// RFC 4180 quoting: a cell in quotes may hold commas and doubled quotes.
using Quoting = io::double_quote_escape<',', '"'>;

// The buffer starts at 1 MiB and doubles for a longer line, up to this.
constexpr std::size_t FirstCapacity = std::size_t{1} << 20;
constexpr std::size_t MaxCapacity = std::size_t{1} << 24;

[[noreturn]] void FailToRead(int error)
{
    throw CsvLineError(0, Say("ファイルを読めません: ", "cannot read the file: ") + std::strerror(error));
}

bool HoldsOnlyCarriageReturns(const char* text)
{
    return text[std::strspn(text, "\r")] == '\0';
}

} // namespace

CsvLineError::CsvLineError(std::int64_t line, std::string detail)
    : Error(line > 0 ? Say(std::to_string(line) + " 行目: ", "line " + std::to_string(line) + ": ") + detail : detail,
            ErrorPlace{{}, line, {}}, detail)
{
}

struct CsvLineFile::State {
    int fd = -1;
    // The bytes read and not yet handed over are [begin, end) of buffer,
    // which is left uninitialised: zeroing a mebibyte for every file would
    // cost more than reading a session's file.
    std::unique_ptr<char[]> buffer{new char[FirstCapacity]};
    std::size_t capacity = FirstCapacity;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t offset = 0; // of buffer[begin] in the file
    bool atEnd = false;
    std::int64_t line = 0;    // of the last line taken
    std::vector<std::string_view> cells; // keeps its capacity from line to line
    std::optional<CsvTail> tail;

    // Reads more bytes after those held, making room first; false at the
    // end of the file.
    bool fill()
    {
        if (begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end == capacity) {
            if (capacity == MaxCapacity)
                throw CsvLineError(line + 1, Say("行が 16 MiB より長いです", "the line is longer than 16 MiB"));
            std::unique_ptr<char[]> larger{new char[capacity * 2]};
            std::memcpy(larger.get(), buffer.get(), end);
            buffer = std::move(larger);
            capacity *= 2;
        }
        for (;;) {
            const ssize_t count = ReadSomeBytes(fd, buffer.get() + end, capacity - end);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                FailToRead(errno);
            end += static_cast<std::size_t>(count);
            return count > 0;
        }
    }

    // At the end of the file: what follows the last line break is torn.
    void takeTail()
    {
        std::string_view rest(buffer.get() + begin, end - begin);
        std::uint64_t restOffset = offset;
        if (line == 0 && rest.starts_with(CsvByteOrderMark)) {
            rest.remove_prefix(CsvByteOrderMark.size());
            restOffset += CsvByteOrderMark.size();
        }
        if (!rest.empty())
            tail = CsvTail{line + 1, restOffset, rest.size()};
    }

    // Splits a line without quotes or NUL at its commas; false, with some
    // cells found, for a line that has either.
    bool SplitPlain(const char* text, const char* textEnd)
    {
        const char* cell = text;
        for (const char* at = text; at != textEnd; ++at) {
            if (*at == '"' || *at == '\0')
                return false;
            if (*at == ',') {
                cells.emplace_back(cell, static_cast<std::size_t>(at - cell));
                cell = at + 1;
            }
        }
        cells.emplace_back(cell, static_cast<std::size_t>(textEnd - cell));
        return true;
    }

    // Splits the line, ended by a NUL at textEnd, into cells with the
    // parser's quote policy, which finds each cell's end and takes its quotes
    // off in place. (Its CSVReader does the same for a number of columns
    // fixed when compiling, and reports a wrong number without saying it,
    // which the messages here name.)
    void split(char* text, const char* textEnd)
    {
        cells.clear();
        // Most lines have no quote and no NUL: their cells lie between the
        // commas as they are, found by a plain scan.
        if (SplitPlain(text, textEnd))
            return;
        cells.clear();
        for (char* cell = text;;) {
            char* cellEnd;
            try {
                cellEnd = cell + (Quoting::find_next_column_end(cell) - cell);
            } catch (const io::error::escaped_string_not_closed&) {
                if (std::memchr(cell, '\0', static_cast<std::size_t>(textEnd - cell)) != nullptr)
                    throw CsvLineError(line, Say("行に NUL バイトがあります。このファイルのテキストに NUL はありません",
                                             "the line holds a NUL byte, which no text of this file has"));
                throw CsvLineError(line, Say("引用符で囲んだセルがその行のうちに閉じていません。このファイルでは"
                                             "どの行も 1 行で、改行を含むセルはありません",
                                             "a quoted cell is not closed on its line; in this file every row is "
                                             "one line, and no cell holds a line break"));
            }
            // The policy also stops at a NUL inside the line, which would
            // silently cut the cell short.
            const bool last = *cellEnd == '\0';
            if (last && cellEnd != textEnd)
                throw CsvLineError(line, Say("行に NUL バイトがあります。このファイルのテキストに NUL はありません",
                                             "the line holds a NUL byte, which no text of this file has"));
            char* const following = cellEnd + 1;
            Quoting::unescape(cell, cellEnd);
            cells.emplace_back(cell, static_cast<std::size_t>(cellEnd - cell));
            if (last)
                return;
            cell = following;
        }
    }
};

CsvLineFile::CsvLineFile(int fd)
    : m_state(std::make_unique<State>())
{
    m_state->fd = fd;
}

CsvLineFile::~CsvLineFile() = default;

bool CsvLineFile::next(CsvLine& record)
{
    State& state = *m_state;
    for (;;) {
        char* text = state.buffer.get() + state.begin;
        char* const lineBreak = static_cast<char*>(std::memchr(text, '\n', state.end - state.begin));
        if (!lineBreak) {
            if (!state.atEnd && state.fill())
                continue;
            if (!state.atEnd) {
                state.atEnd = true;
                state.takeTail();
            }
            return false;
        }
        const auto length = static_cast<std::size_t>(lineBreak - text) + 1;
        state.begin += length;
        state.offset += length;
        ++state.line;

        char* textEnd = lineBreak;
        if (textEnd > text && textEnd[-1] == '\r')
            --textEnd;
        *textEnd = '\0';
        if (state.line == 1 && std::string_view(text, static_cast<std::size_t>(textEnd - text)).starts_with(CsvByteOrderMark))
            text += CsvByteOrderMark.size();
        if (text == textEnd || (*text == '\r' && HoldsOnlyCarriageReturns(text)))
            continue;

        state.split(text, textEnd);
        record.cells = state.cells;
        record.line = state.line;
        return true;
    }
}

const std::optional<CsvTail>& CsvLineFile::tail() const
{
    return m_state->tail;
}

} // namespace mlstim
