#include "export/file_write.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mlstim {

EFCreateError::EFCreateError(const std::string& path)
    : Error("ファイル " + path + " を作成できません")
{
}

EWriteError::EWriteError()
    : Error("ストリームへの書き込みエラー")
{
}

namespace {

// Closes the descriptor on every way out; a temporary file that was not put
// in place is removed as well.
class OpenFile {
public:
    explicit OpenFile(int fd, std::string temporaryPath = {})
        : m_fd(fd), m_temporaryPath(std::move(temporaryPath))
    {
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporaryPath.empty())
            ::unlink(m_temporaryPath.c_str());
    }

    int fd() const { return m_fd; }
    const std::string& temporaryPath() const { return m_temporaryPath; }

    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    void release() { m_temporaryPath.clear(); }

private:
    int m_fd;
    std::string m_temporaryPath;
};

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the path of the file they name, which
// need not exist yet. A chain that does not end is left for open() to refuse.
std::string ResolveLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return path;
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : DirectoryOf(path) + "/" + target;
    }
    return path;
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw EWriteError();
        done += static_cast<std::size_t>(written);
    }
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void WriteInPlace(const std::string& target, const std::string& typedPath, std::span<const std::uint8_t> bytes)
{
    OpenFile file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (file.fd() < 0)
        throw EFCreateError(typedPath);
    WriteAll(file.fd(), bytes);
    if (!file.close())
        throw EWriteError();
}

} // namespace

void WriteFileSafely(const std::string& path, std::span<const std::uint8_t> bytes)
{
    if (path.empty())
        throw EFCreateError(path);
    const std::string target = ResolveLinks(path);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        throw EFCreateError(path);
    if (exists && S_ISDIR(existing.st_mode))
        throw EFCreateError(path);
    if (exists && !S_ISREG(existing.st_mode)) {
        WriteInPlace(target, path, bytes);
        return;
    }
    if (exists) {
        // Replacing a file needs the right to write it, as writing it in place
        // would: a read-only file is refused, not silently swapped.
        OpenFile probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
        if (probe.fd() < 0)
            throw EFCreateError(path);
    }

    const std::string name = FileNameOf(target);
    if (name.empty() || name == "." || name == "..")
        throw EFCreateError(path);
    std::string pattern = DirectoryOf(target) + "/." + name.substr(0, 200) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw EFCreateError(path);
    OpenFile file(fd, pattern);
    if (exists) {
        // The new file keeps the mode and, where the user may give it away
        // (as root), the owner of the old one; neither affects the content.
        static_cast<void>(::fchown(file.fd(), existing.st_uid, existing.st_gid) == 0);
        ::fchmod(file.fd(), existing.st_mode & 07777);
    } else {
        ::fchmod(file.fd(), NewFileMode());
    }

    WriteAll(file.fd(), bytes);
    if (::fsync(file.fd()) != 0 || !file.close())
        throw EWriteError();
    if (::rename(file.temporaryPath().c_str(), target.c_str()) != 0)
        throw EFCreateError(path);
    file.release();

    // Make the rename itself durable; a folder that cannot be synced changes
    // nothing about the file's content.
    const int folder = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace mlstim
