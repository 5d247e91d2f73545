#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

#include "files/open_existing.h"
#include "stimulus/error.h"

namespace mlstim {

// A file or folder could not be opened, read or made. reason() says why in
// the user's language, without the path; the message is "PATH: reason".
class FileError : public Error {
public:
    FileError(std::string path, std::string reason);

    const std::string& path() const { return file(); }
    const std::string& reason() const { return detail(); }
};

// An existing regular file, open to read. A symbolic link at the file's name
// is followed only when asked (AtLink), a link at a folder of the path as
// path_walk.h says, and a pipe, socket or device is refused
// without being waited on: a pipe planted where a sidecar belongs must not
// hold the program. Raises FileError saying which.
class ReadableFile {
public:
    static ReadableFile Open(const std::string& path, AtLink links = AtLink::Refuse);
    // The same, but nothing where nothing is at the path (not even a link):
    // one system call where asking first and then opening takes two.
    static std::optional<ReadableFile> OpenIfAny(const std::string& path, AtLink links = AtLink::Refuse);

    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&&) = delete;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int fd() const { return m_fd; }

private:
    explicit ReadableFile(int fd) : m_fd(fd) {}
    int m_fd;
};

// The whole file, or its first maxBytes bytes, opened as ReadableFile opens
// it. Raises FileError.
std::string ReadWholeFile(const std::string& path, AtLink links = AtLink::Refuse);
std::string ReadFileStart(const std::string& path, std::size_t maxBytes, AtLink links = AtLink::Refuse);
// The first maxBytes bytes of a file already open (all of them, for
// std::string().max_size()), each read at its offset (pread): the file's
// own position stays where it was, for a reader that follows. Raises
// FileError naming the path.
std::string ReadOpenFileStart(const ReadableFile& file, const std::string& path, std::size_t maxBytes);
// The whole file, or nothing where nothing is at the path.
std::optional<std::string> ReadWholeFileIfAny(const std::string& path, AtLink links = AtLink::Refuse);

// Up to size bytes from the descriptor into buffer, as read() returns them
// (0 at the end, -1 with errno on failure), an interrupted read taken again.
ssize_t ReadSomeBytes(int fd, void* buffer, std::size_t size);

// Whether anything is at the path, a symbolic link (even a dangling one)
// included, without following it.
bool PathExists(const std::string& path);

// What is at the path, a symbolic link not followed: nothing, a regular
// file, a link, or something else (a folder, a pipe, a socket, a device).
enum class PathKind { Nothing, RegularFile, Link, Other };
PathKind KindAt(const std::string& path);

// Whether the two paths name one file (through a link, "./" or a hard link);
// false when either names none.
bool SameFile(const std::string& first, const std::string& second);

// Makes the folder and any folders above it that are missing, each inside
// the folder held above it, and follows a link on the way only as
// path_walk.h says; raises FileError when it cannot.
void MakeFolders(const std::string& path);

} // namespace mlstim
