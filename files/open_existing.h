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

// What an open does with a symbolic link at the file's name: a file the
// program names itself (a sidecar, a journal to append to) is never reached
// through a link, which someone else may have planted; a file the user named
// (a plan, the results files given to the analysis) may be a link of theirs,
// or of the owner of the folder holding it, but not of anybody else. A link
// at a folder of the path is followed under that rule in either case
// (path_walk.h).
enum class AtLink { Refuse, Follow };

// Opens the regular file at path with the access flags given (O_RDONLY,
// O_RDWR | O_APPEND). A pipe, socket, device or folder is refused: the open
// never blocks (a pipe with no writer would hold a plain open for ever), and
// for a file opened to write, blocking writes are restored once it is known
// to be a regular one (a regular file's reads block in either case).
OpenedExisting OpenExistingRegularFile(const std::string& path, int flags, AtLink links = AtLink::Refuse);

} // namespace mlstim
