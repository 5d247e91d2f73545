#include "experiment/base/csv.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "language/language.h"

#include "experiment/base/fast_csv_parser.h"

namespace mlstim {

namespace {

// RFC 4180 quoting: a cell in quotes may hold commas, line breaks and
// doubled quotes.
using Quoting = io::double_quote_escape<',', '"'>;

// Where the reader stands within a record, as RFC 4180 reads it.
enum class Within {
    CellStart, // at the start of a cell: a quote here opens a quoted cell
    Unquoted,  // inside a cell that did not start with a quote
    Quoted,    // inside a quoted cell
    QuoteSeen, // just after a quote inside a quoted cell: closing or doubled
};

std::string StrayQuote()
{
    return Say("引用符(\")が引用符で始まらないセルの中か、閉じた引用符の後にあります",
               "a quote stands inside an unquoted cell or after a closing quote");
}

} // namespace

struct CsvReader::State {
    Tail tail = Tail::Accept;
    Callback onRecord;

    std::string head;      // the first bytes, until they show whether a byte-order mark leads
    bool headDone = false;
    std::uint64_t offset = 0;   // of the next byte fed
    std::int64_t line = 1;      // the line of the next byte fed
    bool afterCarriageReturn = false; // a '\n' next ends no line of its own

    // The record being read: its bytes without the line break that ends it,
    // where it starts, and how far its quoting has got.
    std::string record;
    bool inRecord = false;
    std::int64_t recordLine = 0;
    std::uint64_t recordOffset = 0;
    Within within = Within::CellStart;

    std::vector<std::string_view> cells; // keeps its capacity from record to record
    std::optional<CsvSyntaxError> error;

    void fail(std::int64_t at, std::string message)
    {
        if (!error)
            error = CsvSyntaxError{at, std::move(message)};
    }

    void startRecord()
    {
        inRecord = true;
        recordLine = line;
        recordOffset = offset;
        within = Within::CellStart;
    }

    // Hands the record over: the policy finds each cell's end (the quoting
    // is already known to be sound) and takes its quotes off in place.
    void endRecord()
    {
        record.push_back('\0');
        cells.clear();
        for (char* cell = record.data();;) {
            char* cellEnd = const_cast<char*>(Quoting::find_next_column_end(cell));
            const bool last = *cellEnd == '\0';
            char* const following = cellEnd + 1;
            Quoting::unescape(cell, cellEnd);
            cells.emplace_back(cell, static_cast<std::size_t>(cellEnd - cell));
            if (last)
                break;
            cell = following;
        }
        inRecord = false;
        const CsvRecord whole{cells, recordLine, recordOffset};
        onRecord(whole);
        record.clear();
    }

    void lineBreak(char c)
    {
        if (inRecord && within == Within::Quoted) {
            record.push_back(c);
        } else if (inRecord) {
            endRecord();
        }
        if (c == '\r')
            afterCarriageReturn = true;
        ++line;
    }

    void take(char c)
    {
        if (!inRecord)
            startRecord();
        switch (within) {
        case Within::CellStart:
            within = c == '"' ? Within::Quoted : c == ',' ? Within::CellStart : Within::Unquoted;
            break;
        case Within::Unquoted:
            if (c == '"')
                return fail(line, StrayQuote());
            if (c == ',')
                within = Within::CellStart;
            break;
        case Within::Quoted:
            if (c == '"')
                within = Within::QuoteSeen;
            break;
        case Within::QuoteSeen:
            if (c == '"')
                within = Within::Quoted;
            else if (c == ',')
                within = Within::CellStart;
            else
                return fail(line, StrayQuote());
            break;
        }
        record.push_back(c);
    }

    void process(std::string_view bytes)
    {
        for (const char c : bytes) {
            if (error)
                return;
            if (afterCarriageReturn) {
                afterCarriageReturn = false;
                if (c == '\n') {
                    // The CR of a CRLF has ended the line; inside a quoted
                    // cell the LF stays with it.
                    if (inRecord && within == Within::Quoted)
                        record.push_back(c);
                    ++offset;
                    continue;
                }
            }
            if (c == '\0')
                fail(line, Say("NUL 文字があります。計画の文字に NUL はありません",
                               "the line holds a NUL character, which no text has"));
            else if (c == '\n' || c == '\r')
                lineBreak(c);
            else
                take(c);
            ++offset;
        }
    }

    // Holds the first bytes back until they show whether the file starts
    // with a byte-order mark; at the end, whatever was held is data.
    void feedHead(std::string_view& bytes, bool atEnd)
    {
        if (headDone)
            return;
        const std::size_t wanted = CsvByteOrderMark.size() - head.size();
        head.append(bytes.substr(0, wanted));
        bytes.remove_prefix(std::min(wanted, bytes.size()));
        if (head.size() < CsvByteOrderMark.size() && !atEnd && CsvByteOrderMark.starts_with(head))
            return;
        headDone = true;
        if (head == CsvByteOrderMark) {
            offset = head.size();
        } else {
            process(head);
        }
        head.clear();
    }
};

CsvReader::CsvReader(Tail tail, Callback onRecord)
    : m_state(std::make_unique<State>())
{
    m_state->tail = tail;
    m_state->onRecord = std::move(onRecord);
}

CsvReader::~CsvReader() = default;

std::optional<CsvSyntaxError> CsvReader::feed(std::string_view bytes)
{
    State& state = *m_state;
    state.feedHead(bytes, false);
    state.process(bytes);
    return state.error;
}

std::optional<CsvSyntaxError> CsvReader::finish(std::optional<CsvTail>* tail)
{
    State& state = *m_state;
    if (tail)
        tail->reset();
    std::string_view none;
    state.feedHead(none, true);
    if (state.error || !state.inRecord)
        return state.error;
    if (state.tail == Tail::Report) {
        if (tail)
            *tail = CsvTail{state.recordLine, state.recordOffset, state.offset - state.recordOffset};
        state.inRecord = false;
        return std::nullopt;
    }
    if (state.within == Within::Quoted)
        state.fail(state.recordLine, Say("引用符で始まるセルがファイルの終わりまで閉じていません",
                                         "a quoted cell is not closed before the end of the file"));
    else
        state.endRecord();
    return state.error;
}

void AppendCsvCell(std::string& line, std::string_view cell)
{
    // (find_first_of would search the four characters once for every
    // character of the cell.)
    const bool plain = std::none_of(cell.begin(), cell.end(),
                                    [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (plain) {
        line += cell;
        return;
    }
    line += '"';
    for (const char c : cell) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

void AppendCsvLine(std::string& csv, const std::vector<std::string>& cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            csv += ',';
        AppendCsvCell(csv, cells[i]);
    }
    csv += "\r\n";
}

bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        std::uint32_t least;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace mlstim
