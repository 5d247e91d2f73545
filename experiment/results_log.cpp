#include "experiment/results_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "export/file_write.h"

namespace mlstim {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolderOf(const std::string& path)
{
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

std::string SystemMessage(int error)
{
    return std::strerror(error);
}

// Writes all the bytes at the end of the file; the error number on failure.
int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

ResultsLog::ResultsLog(std::string path, int fd, std::uint64_t size)
    : m_path(std::move(path)), m_fd(fd), m_size(size)
{
}

ResultsLog::ResultsLog(ResultsLog&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size)
{
}

ResultsLog& ResultsLog::operator=(ResultsLog&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

ResultsLog::~ResultsLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ResultsLog ResultsLog::Create(const std::string& path)
{
    // A write past the file-size limit must fail with EFBIG, not end the
    // program with SIGXFSZ.
    IgnoreFileSizeSignal();
    // O_EXCL: an existing file, even one made a moment ago by another
    // session, is never opened as new.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        throw ResultsWriteError("cannot create the results file " + path + ": " + SystemMessage(error));
    }
    ResultsLog log(path, fd, 0);
    try {
        log.appendLine(ResultsFileHeader());
    } catch (const ResultsWriteError&) {
        // The file holds nothing yet: take it away again.
        ::unlink(path.c_str());
        throw;
    }
    SyncFolderOf(path);
    return log;
}

ResultsLog ResultsLog::Append(const std::string& path, std::optional<std::uint64_t> tornTailOffset)
{
    IgnoreFileSizeSignal();
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw ResultsWriteError("cannot open the results file " + path + " to add to it: " + SystemMessage(error));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw ResultsWriteError("the results file " + path + " is not a regular file");
    }
    ResultsLog log(path, fd, static_cast<std::uint64_t>(status.st_size));

    if (tornTailOffset && *tornTailOffset < log.m_size) {
        // The cut bytes are kept beside the file, so that even a torn line
        // that someone wants to see is not lost.
        const std::uint64_t offset = *tornTailOffset;
        std::vector<std::uint8_t> torn(static_cast<std::size_t>(log.m_size - offset));
        const ssize_t read = ::pread(fd, torn.data(), torn.size(), static_cast<off_t>(offset));
        if (read != static_cast<ssize_t>(torn.size()))
            throw ResultsWriteError("cannot read the torn last line of the results file " + path);
        try {
            WriteFileSafely(path + ".torn-" + std::to_string(offset), torn);
        } catch (const Error& error) {
            throw ResultsWriteError("cannot keep the torn last line of the results file " + path + " aside: "
                                    + error.what());
        }
        if (::ftruncate(fd, static_cast<off_t>(offset)) != 0 || ::fsync(fd) != 0) {
            const int error = errno;
            throw ResultsWriteError("cannot cut the torn last line off the results file " + path + ": "
                                    + SystemMessage(error));
        }
        log.m_size = offset;
    }
    return log;
}

void ResultsLog::append(const ResultRow& row)
{
    appendLine(FormatResultRow(row));
}

void ResultsLog::appendLine(std::string_view line)
{
    if (m_fd < 0)
        throw ResultsWriteError("the results file " + m_path + " is not open");
    int error = WriteAll(m_fd, line);
    if (error == 0 && ::fsync(m_fd) != 0)
        error = errno;
    if (error == 0) {
        m_size += line.size();
        return;
    }

    // Whatever part of the line reached the file goes again, so the file
    // ends as it did before this row.
    std::string message = "cannot add to the results file " + m_path + ": " + SystemMessage(error);
    if (::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0) {
        ::fsync(m_fd);
        message += "; the file keeps every earlier row";
    } else {
        // Nothing more may follow the torn bytes: the log closes, and
        // resuming the session cuts them off.
        message += "; the part of the row written could not be taken back: resume the session to go on";
        ::close(m_fd);
        m_fd = -1;
    }
    throw ResultsWriteError(message);
}

} // namespace mlstim
