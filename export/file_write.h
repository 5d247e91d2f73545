#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "stimulus/error.h"

namespace mlstim {

// The file cannot be created: "ファイル <path> を作成できません".
class EFCreateError : public Error {
public:
    explicit EFCreateError(const std::string& path);
};

// A write could not complete: "ストリームへの書き込みエラー".
class EWriteError : public Error {
public:
    EWriteError();
};

// Writes bytes to the file at path, exactly as typed, replacing any file
// there without a question. A regular file is never written in place: the
// bytes go to a new file in the same folder, flushed to the disk, which then
// takes the target's place in one atomic rename. So a failure leaves any
// earlier file exactly as it was and no partial or temporary file behind.
// A new file gets the mode a plain create gives (0666 less the umask); a
// replaced one keeps its mode and, where the user may give it away, its
// owner. A symbolic link keeps the link and replaces the file it points to;
// an existing file that is not a regular file (a device, a pipe) is written
// into directly, and never waited on: a pipe that no process reads cannot be
// created, and one whose reader stops taking bytes fails the write.
//
// Raises EFCreateError when the file cannot be created (empty path or one
// holding a NUL, missing folder, a folder at the path, a file that may not be
// written, no right to write in the folder, a pipe without a reader) and
// EWriteError when writing fails. Calls IgnoreFileSizeSignal() first.
void WriteFileSafely(const std::string& path, std::span<const std::uint8_t> bytes);

// A write beyond the process's file-size limit raises SIGXFSZ, which would
// end the program; ignored, the write fails and is reported like any other.
// Every writer of files calls this before writing; it sets the signal's
// disposition for the whole process, once.
void IgnoreFileSizeSignal();

} // namespace mlstim
