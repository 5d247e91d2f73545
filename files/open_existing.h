#pragma once

#include <string>

namespace mlstim {

// An existing regular file opened for the file layer's readers and the
// append file; fd is -1 on failure, with error the system's error number and
// reason what the user reads (in the session's language, without the path).
struct OpenedExisting {
    int fd = -1;
    int error = 0;
    std::string reason;
};

// Opens the regular file at path with the access flags given (O_RDONLY,
// O_RDWR | O_APPEND). A symbolic link at the path is never followed, and a
// pipe, socket, device or folder is refused: the open never blocks (a pipe
// with no writer would hold a plain open for ever), and blocking reads and
// writes are restored once the file is known to be a regular one.
OpenedExisting OpenExistingRegularFile(const std::string& path, int flags);

} // namespace mlstim
