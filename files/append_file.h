#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stimulus/error.h"

namespace mlstim {

// An append file could not be created, opened, locked or added to. The
// message is the system's; error() its number (EWOULDBLOCK: another holder
// has the file's lock). The caller says which file and what it was for.
class AppendFileError : public Error {
public:
    explicit AppendFileError(int error);
    AppendFileError(int error, const std::string& message);

    int error() const { return m_error; }
    bool busy() const;

private:
    int m_error;
};

// A file that only ever grows at its end, one durable addition at a time,
// and that one holder at a time has open: the holder keeps an exclusive lock
// (flock) on it from the moment it is created or opened until it is closed,
// and a second holder, in this process or any other, is refused at once.
// Each append() is one write of the bytes at the end of the file, then
// fsync(), before it returns; an append that fails part-way (a full disk, a
// file-size limit) is undone by cutting the file back to its length before.
class AppendFile {
public:
    // Makes a new file (never an existing one, nor through a link: EEXIST),
    // takes its lock and adds the first bytes durably, together with the
    // file's entry in its folder. When the bytes cannot be added, the new
    // file is removed again. The folder is reached as path_walk.h says; a
    // folder link another user planted is refused in the user's language.
    static AppendFile Create(const std::string& path, std::string_view firstBytes);
    // Opens an existing regular file and takes its lock. A symbolic link at
    // the file's name is not followed (one at a folder of the path, as
    // path_walk.h says), and a pipe, device or folder is refused at once,
    // each with a message in the user's language.
    static AppendFile Open(const std::string& path);

    AppendFile() = default; // not open: every operation fails with EBADF
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile(); // closes the file, which gives up the lock

    bool isOpen() const { return m_fd >= 0; }
    std::uint64_t size() const { return m_size; }

    // Adds the bytes durably. On failure raises AppendFileError; the file is
    // then cut back to its length before, unless even that fails, which
    // broken() then tells: nothing more is appended, but the lock is kept.
    void append(std::string_view bytes);
    bool broken() const { return m_broken; }

    // The bytes from offset to the end, and cutting the file back to offset
    // durably (a torn last line taken off).
    std::vector<std::uint8_t> readFrom(std::uint64_t offset) const;
    void truncate(std::uint64_t offset);

private:
    AppendFile(int fd, std::uint64_t size);

    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_broken = false;
};

} // namespace mlstim
