/*
 * Feeds CSV text to libcsv one line at a time and gathers its callbacks into whole records for the
 * caller. Bytes wait in feed until their '\n' arrives; feedLine then notes where a record starts,
 * before libcsv sees the line, and the callbacks collect the cells and hand the record on. All of
 * this shares State, whose spent flag refuses more input after an error or finish. The functions
 * at the end, which quote cells for writing and check UTF-8, need no reader.
 */
#include "experiment/csv.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include <csv.h>

namespace mlstim {

namespace {


// A cell is exactly its bytes: libcsv would otherwise trim spaces and tabs
// around unquoted cells, and " 150" is a different text from "150".
int NoSpace(unsigned char)
{
    return 0;
}

// Tells a line that can start a record from an empty one, which libcsv skips: "\r\n" gives false,
// but " \r\n" gives true, as a space is a cell's content here.
bool HoldsMoreThanLineBreaks(std::string_view line)
{
    return line.find_first_not_of("\r\n") != std::string_view::npos;
}

} // namespace

struct CsvReader::State {
    csv_parser parser{};
    Tail tail;
    Callback onRecord;

    // The bytes of the record's cells one after the other, and where each
    // ends; both keep their capacity from one record to the next.
    std::string cellBytes;
    std::vector<std::size_t> cellEnds;
    std::vector<std::string_view> cells;

    std::string pending;          // a line not yet ended by '\n'
    std::int64_t nextLine = 1;    // the line the next bytes fed to libcsv start
    std::uint64_t nextOffset = 0; // and their offset
    bool firstLine = true;

    // Whether libcsv holds nothing of a record: then the next line with
    // content starts one.
    bool betweenRecords = true;
    std::int64_t recordLine = 0;
    std::uint64_t recordOffset = 0;

    std::exception_ptr callbackError;
    bool spent = false;

    static void onCell(void* bytes, std::size_t length, void* data)
    {
        State& state = *static_cast<State*>(data);
        // Once the callback has thrown, libcsv may still go on through the line it was given; what
        // it reports from then on is dropped.
        if (state.callbackError)
            return;
        state.cellBytes.append(static_cast<const char*>(bytes), length);
        state.cellEnds.push_back(state.cellBytes.size());
    }

    static void onRecordEnd(int, void* data)
    {
        State& state = *static_cast<State*>(data);
        if (state.callbackError)
            return;
        // The views are made once the record is whole: the bytes may have
        // moved while it grew.
        state.cells.clear();
        std::size_t start = 0;
        // For the record "ab,,c" cellBytes is "abc" and the ends are 2, 2 and 3, so the views are
        // "ab", an empty cell and "c".
        for (const std::size_t end : state.cellEnds) {
            state.cells.emplace_back(state.cellBytes.data() + start, end - start);
            start = end;
        }
        state.cellEnds.clear();
        const CsvRecord record{state.cells, state.recordLine, state.recordOffset};
        state.betweenRecords = true;
        // An exception must not unwind through libcsv's C frames: it is kept
        // and raised again once csv_parse has returned.
        try {
            state.onRecord(record);
        } catch (...) {
            state.callbackError = std::current_exception();
        }
        // Cleared only after the callback, because the views it was given point into these bytes.
        state.cellBytes.clear();
    }
};

CsvReader::CsvReader(Tail tail, Callback onRecord)
    : m_state(new State)
{
    m_state->tail = tail;
    m_state->onRecord = std::move(onRecord);
    // CSV_STRICT makes csv_parse stop short at a misplaced quote, which feedLine notices by the
    // byte count; CSV_STRICT_FINI makes csv_fini fail when a quote is still open.
    if (csv_init(&m_state->parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        delete m_state;
        throw std::bad_alloc();
    }
    csv_set_space_func(&m_state->parser, NoSpace);
}

CsvReader::~CsvReader()
{
    csv_free(&m_state->parser);
    delete m_state;
}

std::optional<CsvSyntaxError> CsvReader::feedLine(std::string_view line)
{
    State& state = *m_state;
    std::uint64_t contentOffset = state.nextOffset;
    if (state.firstLine) {
        state.firstLine = false;
        if (line.starts_with(CsvByteOrderMark)) {
            line.remove_prefix(CsvByteOrderMark.size());
            contentOffset += CsvByteOrderMark.size();
            // The mark is no longer part of line, so its bytes are counted here; the line's size
            // is added after parsing.
            state.nextOffset += CsvByteOrderMark.size();
        }
    }
    if (state.betweenRecords && HoldsMoreThanLineBreaks(line)) {
        state.betweenRecords = false;
        state.recordLine = state.nextLine;
        state.recordOffset = contentOffset;
    }
    const std::size_t parsed = csv_parse(&state.parser, line.data(), line.size(), State::onCell,
                                         State::onRecordEnd, &state);
    if (state.callbackError) {
        state.spent = true;
        std::rethrow_exception(std::exchange(state.callbackError, nullptr));
    }
    if (parsed != line.size()) {
        state.spent = true;
        return CsvSyntaxError{state.nextLine, "a quote stands inside an unquoted cell or after a closing quote"};
    }
    ++state.nextLine;
    state.nextOffset += line.size();
    return std::nullopt;
}

std::optional<CsvSyntaxError> CsvReader::feed(std::string_view bytes)
{
    State& state = *m_state;
    if (state.spent)
        return CsvSyntaxError{state.nextLine, "the reader has stopped at an error"};
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            state.pending.append(bytes);
            break;
        }
        std::optional<CsvSyntaxError> error;
        // A line that lies whole in the bytes is parsed where it is; only one split between calls
        // is copied. After "a,b" and then "c\nd", the line parsed is "a,bc\n" and "d" stays
        // pending.
        if (state.pending.empty()) {
            error = feedLine(bytes.substr(0, end + 1));
        } else {
            state.pending.append(bytes.substr(0, end + 1));
            error = feedLine(state.pending);
            state.pending.clear();
        }
        if (error)
            return error;
        bytes.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<CsvSyntaxError> CsvReader::finish(std::optional<CsvTail>* tail)
{
    State& state = *m_state;
    if (tail)
        tail->reset();
    if (state.spent)
        return CsvSyntaxError{state.nextLine, "the reader has stopped at an error"};
    state.spent = true;

    // Neither the pending bytes nor csv_fini reach libcsv here, so an unfinished record can't get
    // to the callback.
    if (state.tail == Tail::Report) {
        std::uint64_t pendingOffset = state.nextOffset;
        std::string_view rest = state.pending;
        // firstLine still holds only when no '\n' has come at all, so a mark at the front hasn't
        // been taken off yet.
        if (state.firstLine && rest.starts_with(CsvByteOrderMark)) {
            rest.remove_prefix(CsvByteOrderMark.size());
            pendingOffset += CsvByteOrderMark.size();
        }
        if (state.betweenRecords && !rest.empty()) {
            state.recordLine = state.nextLine;
            state.recordOffset = pendingOffset;
        } else if (state.betweenRecords) {
            return std::nullopt;
        }
        // The tail covers lines already fed as well as the pending bytes: a record open since
        // offset 100, with 20 bytes fed and 5 pending, ends at 125 and holds 25 bytes.
        const std::uint64_t end = pendingOffset + rest.size();
        if (tail)
            *tail = CsvTail{state.recordLine, state.recordOffset, end - state.recordOffset};
        return std::nullopt;
    }

    if (!state.pending.empty()) {
        const std::string last = std::move(state.pending);
        state.pending.clear();
        state.spent = false;
        if (auto error = feedLine(last))
            return error;
        state.spent = true;
    }
    // An open quote is reported at the line where its record starts, not at the end of the file
    // where it is noticed.
    const std::int64_t line = state.recordLine;
    // Hands over a last record that has no line break, through the same two callbacks.
    const int status = csv_fini(&state.parser, State::onCell, State::onRecordEnd, &state);
    if (state.callbackError)
        std::rethrow_exception(std::exchange(state.callbackError, nullptr));
    if (status != 0)
        return CsvSyntaxError{line, "a quoted cell is not closed before the end of the file"};
    return std::nullopt;
}

void AppendCsvCell(std::string& line, std::string_view cell)
{
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += cell;
        return;
    }
    line += '"';
    // A cell holding 5" x is written as "5"" x".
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
        // Checked before the following bytes are read, so a sequence cut off by the end of the
        // text is invalid.
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // The bytes E3 81 82 give 3, then 0xC1, then 0x3042, which passes. C0 80 gives 0, below
        // the least value for two bytes, and ED A0 80 gives the surrogate 0xD800; both fail.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace mlstim
