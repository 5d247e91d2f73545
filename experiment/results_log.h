#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "experiment/results_row.h"
#include "stimulus/error.h"

namespace mlstim {

// A results file could not be created or a row could not be added. The
// message says which file and what happened; the file is as it was before.
class ResultsWriteError : public Error {
public:
    using Error::Error;
};

// The results file of a session, open for appending. Every row is one
// write() of the whole line to a file opened with O_APPEND, then fsync(),
// before append() returns: a crash loses at most the row being written, and
// a row cut short by a crash is a torn last line that the reader recognises.
// A write that fails part-way (a full disk, a file-size limit) is undone by
// truncating the file back to its length before the row.
class ResultsLog {
public:
    // Makes a new results file holding only its header, flushed to the disk
    // together with its entry in the folder. An existing file is never
    // touched: ResultsWriteError.
    static ResultsLog Create(const std::string& path);

    // Opens an existing results file to append to it. When tornTailOffset
    // is given (the reader found a torn last line starting there), the file
    // is first cut back to that length: the torn bytes are not data, since
    // the rating they would have held was never confirmed on the screen, and
    // the next row must start on a line of its own.
    static ResultsLog Append(const std::string& path, std::optional<std::uint64_t> tornTailOffset = {});

    ResultsLog() = default; // not open: append() raises ResultsWriteError
    ResultsLog(ResultsLog&& other) noexcept;
    ResultsLog& operator=(ResultsLog&& other) noexcept;
    ResultsLog(const ResultsLog&) = delete;
    ResultsLog& operator=(const ResultsLog&) = delete;
    ~ResultsLog();

    const std::string& path() const { return m_path; }
    std::uint64_t size() const { return m_size; }

    // Adds the row durably; raises ResultsWriteError, with the file left as
    // it was, when it cannot.
    void append(const ResultRow& row);
    // Adds a line already formatted (FormatResultRow), likewise.
    void appendLine(std::string_view line);

private:
    ResultsLog(std::string path, int fd, std::uint64_t size);

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace mlstim
