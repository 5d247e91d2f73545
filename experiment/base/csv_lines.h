#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/base/csv.h"
#include "stimulus/error.h"

namespace mlstim {

// A fault of a file read by CsvLineFile: the line at fault (0 when no line
// is: the file cannot be read) and what is wrong with it.
class CsvLineError : public Error {
public:
    CsvLineError(std::int64_t line, std::string detail);
};

// One record: its cells, views valid until the next call of
// CsvLineFile::next, and its line (the first line of the file is 1).
struct CsvLine {
    std::span<const std::string_view> cells;
    std::int64_t line = 0;
};

// Streams a CSV file in which every record is exactly one line, as an
// append-only log writes them (results files). The cells of a line are
// found by the Fast C++ CSV Parser's RFC 4180 quote policy (Debian's
// libfccp-dev: commas and doubled quotes inside quotes); a quote left open
// at the end of a line is a fault, since no cell holds a line break here.
// That rule is what lets the lines be cut at each '\n' before the cells are
// looked at, which is most of the speed.
//
// A leading UTF-8 byte-order mark is skipped; CRLF and LF both end a line;
// lines holding nothing are skipped; a cell is exactly its bytes (no space
// trimmed). A NUL byte in a line is a fault. The bytes after the last line
// break, an unfinished record left by an interrupted write, are not parsed:
// tail() reports them once next() has returned false.
//
// Memory: a buffer of 1 MiB, doubled for a longer line up to 16 MiB; a
// longer line is a fault.
class CsvLineFile {
public:
    // Reads the file just opened, from its start (offsets count from
    // there) to its end; the descriptor stays the caller's and must stay
    // open while this reads.
    explicit CsvLineFile(int fd);
    ~CsvLineFile();
    CsvLineFile(const CsvLineFile&) = delete;
    CsvLineFile& operator=(const CsvLineFile&) = delete;

    // The next record, or false after the last whole line. Raises
    // CsvLineError for a quote left open, a NUL byte, a line too long, or a
    // read that fails (line 0).
    bool next(CsvLine& record);

    // The unfinished last record, once next() has returned false.
    const std::optional<CsvTail>& tail() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace mlstim
