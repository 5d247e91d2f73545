#include "files/append_file.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_write.h"
#include "files/open_existing.h"
#include "files/path_walk.h"

namespace mlstim {

AppendFileError::AppendFileError(int error)
    : Error(std::strerror(error)), m_error(error)
{
}

AppendFileError::AppendFileError(int error, const std::string& message)
    : Error(message), m_error(error)
{
}

bool AppendFileError::busy() const
{
    return m_error == EWOULDBLOCK || m_error == EAGAIN;
}

namespace {

// Takes the file's lock without waiting; closes the descriptor and raises
// when another holder has it.
void Lock(int fd)
{
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        throw AppendFileError(error);
    }
}

std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

AppendFile::AppendFile(int fd, std::uint64_t size)
    : m_fd(fd), m_size(size)
{
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_broken(other.m_broken)
{
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_broken = other.m_broken;
    }
    return *this;
}

AppendFile::~AppendFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

AppendFile AppendFile::Create(const std::string& path, std::string_view firstBytes)
{
    // A write past the file-size limit must fail with EFBIG, not end the
    // program with SIGXFSZ.
    IgnoreFileSizeSignal();
    // The folder is reached under the owner rule (path_walk.h) and held, so
    // the file is made, and removed again, in that folder and no other.
    const Reached place = ReachParent(path, LastLink::Keep);
    if (place.plantedLink)
        throw AppendFileError(place.error, PlantedLinkReason());
    if (place.error != 0)
        throw AppendFileError(place.error);
    // O_EXCL: an existing file, even one made a moment ago by another
    // holder, is never opened as new; nor is a link at the name followed.
    const int fd = ::openat(place.folder.fd(), place.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        throw AppendFileError(errno);
    // Between the create and the lock another holder may have opened the
    // new file and locked it: then the file is theirs, and stays.
    Lock(fd);
    AppendFile file(fd, 0);
    try {
        file.append(firstBytes);
    } catch (const AppendFileError&) {
        // The file holds nothing yet: take it away again.
        ::unlinkat(place.folder.fd(), place.name.c_str(), 0);
        throw;
    }
    place.folder.sync();
    return file;
}

AppendFile AppendFile::Open(const std::string& path)
{
    IgnoreFileSizeSignal();
    // Never through a link, and never a pipe or a device, which the data
    // meant for the file would vanish into.
    const OpenedExisting opened = OpenExistingRegularFile(path, O_RDWR | O_APPEND);
    if (opened.fd < 0)
        throw AppendFileError(opened.error, opened.reason);
    const int fd = opened.fd;
    struct stat status {};
    Lock(fd);
    // The length once the lock is held: an earlier holder may have added to
    // the file until the moment it let go.
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw AppendFileError(error);
    }
    return AppendFile(fd, static_cast<std::uint64_t>(status.st_size));
}

void AppendFile::append(std::string_view bytes)
{
    if (m_fd < 0 || m_broken)
        throw AppendFileError(EBADF);
    int error = WriteAllBytes(m_fd, Bytes(bytes));
    if (error == 0 && ::fsync(m_fd) != 0)
        error = errno;
    if (error == 0) {
        m_size += bytes.size();
        return;
    }
    // Whatever part of the bytes reached the file goes again, so the file
    // ends as it did before.
    if (::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0)
        static_cast<void>(::fsync(m_fd));
    else
        m_broken = true;
    throw AppendFileError(error);
}

std::vector<std::uint8_t> AppendFile::readFrom(std::uint64_t offset) const
{
    if (m_fd < 0)
        throw AppendFileError(EBADF);
    std::vector<std::uint8_t> bytes(offset < m_size ? static_cast<std::size_t>(m_size - offset) : 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t read = ::pread(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            throw AppendFileError(errno);
        if (read == 0)
            throw AppendFileError(EIO);
        done += static_cast<std::size_t>(read);
    }
    return bytes;
}

void AppendFile::truncate(std::uint64_t offset)
{
    if (m_fd < 0)
        throw AppendFileError(EBADF);
    if (::ftruncate(m_fd, static_cast<off_t>(offset)) != 0 || ::fsync(m_fd) != 0)
        throw AppendFileError(errno);
    m_size = offset;
    m_broken = false;
}

} // namespace mlstim
