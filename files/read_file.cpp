/*
 * Opens regular files for reading and returns their bytes whole or cut at a limit, and answers
 * questions about what stands at a path. The path-based readers get a ReadableFile, which owns the
 * descriptor, and pass it to one loop that reads until the limit or the end of the file. Failures
 * to open, read or make folders become FileError, while the existence, kind and sameness queries
 * fold a failed system call into their result.
 */
#include "files/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/open_existing.h"
#include "files/path_walk.h"
#include "language/language.h"

namespace mlstim {

FileError::FileError(std::string path, std::string reason)
    : Error(path + ": " + reason, ErrorPlace{path, 0, {}}, reason)
{
}

ReadableFile ReadableFile::Open(const std::string& path, AtLink links)
{
    const OpenedExisting opened = OpenExistingRegularFile(path, O_RDONLY, links);
    if (opened.fd < 0)
        throw FileError(path, opened.reason);
    return ReadableFile(opened.fd);
}

std::optional<ReadableFile> ReadableFile::OpenIfAny(const std::string& path, AtLink links)
{
    // Only the two "nothing there" errors give an empty result. Any other failure, such as a
    // denied permission, still throws, so an unreadable file is not taken for an absent one.
    const OpenedExisting opened = OpenExistingRegularFile(path, O_RDONLY, links);
    // ENOTDIR: a file stands where a folder of the path should be, so
    // nothing is there either.
    if (opened.fd < 0 && (opened.error == ENOENT || opened.error == ENOTDIR))
        return std::nullopt;
    if (opened.fd < 0)
        throw FileError(path, opened.reason);
    return ReadableFile(opened.fd);
}

// The source is left at -1, which the destructor skips, so the descriptor is closed exactly once.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

ReadableFile::~ReadableFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ssize_t ReadSomeBytes(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(fd, buffer, size);
        if (count < 0 && errno == EINTR)
            continue;
        return count;
    }
}

namespace {

std::string ReadBytes(const ReadableFile& file, const std::string& path, std::size_t maxBytes)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < maxBytes) {
        // Each request is capped at what remains: for maxBytes 70000 a full first read takes 65536
        // and the next asks for 4464. A short read only means another turn of the loop.
        const ssize_t count = ReadSomeBytes(file.fd(), buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
        if (count < 0)
            throw FileError(path, Say("読み込めません: ", "cannot be read: ") + std::strerror(errno));
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

} // namespace

std::string ReadOpenFileStart(const ReadableFile& file, const std::string& path, std::size_t maxBytes)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < maxBytes) {
        // The offset is the count of bytes gathered so far, so a short read goes on where it
        // stopped and an interrupted one is repeated at the same place.
        const ssize_t count = ::pread(file.fd(), buffer, std::min(sizeof buffer, maxBytes - bytes.size()),
                                      static_cast<off_t>(bytes.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileError(path, Say("読み込めません: ", "cannot be read: ") + std::strerror(errno));
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

std::string ReadFileStart(const std::string& path, std::size_t maxBytes, AtLink links)
{
    // The temporary file lives until the return expression is done, so the descriptor stays open
    // while reading and is closed even when reading throws.
    return ReadBytes(ReadableFile::Open(path, links), path, maxBytes);
}

std::string ReadWholeFile(const std::string& path, AtLink links)
{
    return ReadFileStart(path, std::string().max_size(), links);
}

std::optional<std::string> ReadWholeFileIfAny(const std::string& path, AtLink links)
{
    const std::optional<ReadableFile> file = ReadableFile::OpenIfAny(path, links);
    if (!file)
        return std::nullopt;
    return ReadBytes(*file, path, std::string().max_size());
}

bool PathExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

PathKind KindAt(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return PathKind::Nothing;
    if (S_ISREG(status.st_mode))
        return PathKind::RegularFile;
    return S_ISLNK(status.st_mode) ? PathKind::Link : PathKind::Other;
}

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat one {};
    struct stat other {};
    // Inode numbers are unique only within one file system, so the device must match too.
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev
        && one.st_ino == other.st_ino;
}

void MakeFolders(const std::string& path)
{
    const Reached place = ReachFolder(path, true);
    // Tested before the error number, which a planted link sets as well; the other order would
    // hide the specific reason.
    if (place.plantedLink)
        throw FileError(path, PlantedLinkReason());
    if (place.error != 0)
        throw FileError(path, Say("フォルダを作成できません: ", "the folder cannot be made: ") + std::strerror(place.error));
}

} // namespace mlstim
