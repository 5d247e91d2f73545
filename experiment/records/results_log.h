#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "experiment/records/results_row.h"
#include "files/append_file.h"
#include "stimulus/error.h"

namespace mlstim {

// A results file could not be created or a row could not be added. The
// message says which file and what happened; the file is as it was before.
class ResultsWriteError : public Error {
public:
    using Error::Error;
};

// The results file is held by another open log, in this process or another:
// a second session of the same participant and plan is running.
class ResultsInUse : public ResultsWriteError {
public:
    using ResultsWriteError::ResultsWriteError;
};

// The results file of a session, open for appending (an AppendFile). Every
// row is one write of the whole line at the end of the file, then fsync(),
// before append() returns: a crash loses at most the row being written, and
// a row cut short by a crash is a torn last line that the reader recognises.
// A write that fails part-way (a full disk, a file-size limit) is undone by
// truncating the file back to its length before the row. An open log holds
// the file's exclusive lock for as long as it is open, so no two sessions
// ever add to one file: opening or creating a file that another log holds
// raises ResultsInUse.
class ResultsLog {
public:
    // Makes a new results file holding only its header, flushed to the disk
    // together with its entry in the folder. An existing file is never
    // touched: ResultsWriteError.
    static ResultsLog Create(const std::string& path);

    // Opens an existing results file to append to it, taking its lock.
    static ResultsLog Open(const std::string& path);

    // Opens an existing results file to append to it. When tornTailOffset
    // is given (the reader found a torn last line starting there), the file
    // is first cut back to that length (cutTornTail).
    static ResultsLog Append(const std::string& path, std::optional<std::uint64_t> tornTailOffset = {});

    ResultsLog() = default; // not open: append() raises ResultsWriteError

    const std::string& path() const { return m_path; }
    std::uint64_t size() const { return m_file.size(); }

    // Cuts the file back to offset, where a torn last line starts: the torn
    // bytes are not data, since the rating they would have held was never
    // confirmed on the screen, and the next row must start on a line of its
    // own. The cut bytes are kept beside the file, in PATH.torn-OFFSET.
    void cutTornTail(std::uint64_t offset);

    // Gives the file another name in the same folder, never replacing a
    // file there (ResultsWriteError), and flushes the folder: the open
    // file, its lock and its rows stay as they are.
    void moveTo(const std::string& path);

    // Adds the row durably; raises ResultsWriteError, with the file left as
    // it was, when it cannot.
    void append(const ResultRow& row);
    // Adds a line already formatted (FormatResultRow), likewise.
    void appendLine(std::string_view line);

private:
    ResultsLog(std::string path, AppendFile file);

    std::string m_path;
    AppendFile m_file;
};

} // namespace mlstim
