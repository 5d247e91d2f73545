#include "files/file_write.h"

// The file layer (files/) is the program's only place that touches the file
// system; this file holds every POSIX call and signal the writing needs.

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stimulus/language.h"

namespace mlstim {

EFCreateError::EFCreateError(const std::string& path)
    : Error(Say("ファイル ", "cannot create the file ") + path + Say(" を作成できません", ""))
{
}

EWriteError::EWriteError()
    : Error(Say("ストリームへの書き込みエラー", "error writing to the file"))
{
}

void IgnoreFileSizeSignal()
{
    // Once per process; the magic static makes this safe from any thread.
    static const bool ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    static_cast<void>(ignored);
}

namespace {

// How long a pipe or device may take no bytes at all before the write gives
// up: a reader that has stopped reading must not hold the program.
constexpr int StallMilliseconds = 1000;

// Closes the descriptor on every way out; a temporary file that was not put
// in place is removed as well.
class OpenFile {
public:
    explicit OpenFile(int fd, std::string temporaryPath = {})
        : m_fd(fd), m_temporaryPath(std::move(temporaryPath))
    {
    }
    OpenFile(OpenFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_temporaryPath(std::exchange(other.m_temporaryPath, {}))
    {
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile& operator=(OpenFile&&) = delete;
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

// The target of a symbolic link, however long; nothing when it cannot be read.
std::optional<std::string> ReadLink(const std::string& path)
{
    // readlink() cuts a target that does not fit without saying so; a result
    // that fills the buffer may be cut, so the buffer grows until one does not.
    for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    return std::nullopt;
}

// Whether the link may be followed on the user's behalf: the rule the kernel
// applies to links in sticky folders, applied everywhere. A link made by the
// user running the program, or by the owner of the folder holding it, says
// where that person wants the file; one that anybody else put there may be a
// trap, pointing at a file of the user's that the writer would destroy.
bool MayFollow(const std::string& link, const struct stat& status)
{
    if (status.st_uid == ::geteuid())
        return true;
    struct stat folder {};
    return ::stat(DirectoryOf(link).c_str(), &folder) == 0 && folder.st_uid == status.st_uid;
}

// Follows a chain of symbolic links to the path of the file they name, which
// need not exist yet. A chain that does not end is left for open() to refuse.
std::string ResolveLinks(std::string path, const std::string& typedPath)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        if (!MayFollow(path, status))
            throw EFCreateError(typedPath);
        const auto target = ReadLink(path);
        if (!target)
            throw EFCreateError(typedPath);
        path = target->starts_with('/') ? *target : DirectoryOf(path) + "/" + *target;
    }
    return path;
}

// Writes every byte. A descriptor opened without blocking (a pipe, a device)
// that takes nothing for StallMilliseconds fails instead of waiting on
// whoever should be reading.
void WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    if (WriteAllBytes(fd, bytes) != 0)
        throw EWriteError();
}

// A pipe or a device, written where it is. Opening never blocks: a pipe that
// no process reads cannot be opened for writing, which is a creation failure.
void WriteInPlace(const std::string& target, const std::string& typedPath, std::span<const std::uint8_t> bytes)
{
    OpenFile file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0)
        throw EFCreateError(typedPath);
    WriteAll(file.fd(), bytes);
    if (!file.close())
        throw EWriteError();
}

// Creates a new, empty file beside target under a name nobody else uses. It
// is created with mode 0666 as a plain create would be, so the system applies
// the umask and any default ACL of the folder; no process-wide state is read
// or changed.
OpenFile CreateTemporaryFile(const std::string& target, const std::string& typedPath)
{
    const std::string name = FileNameOf(target);
    const std::string stem = DirectoryOf(target) + "/." + name.substr(0, 200) + ".";
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = stem;
        for (int i = 0; i < 8; ++i)
            path += letters[letter(random)];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return OpenFile(fd, path);
        if (errno != EEXIST)
            break;
    }
    throw EFCreateError(typedPath);
}

// The replacement keeps the old file's owner and mode. Only root may give a
// file away; anyone else keeps the file as theirs, with the old group where
// they belong to it.
void TakeOwnerAndMode(const OpenFile& file, const struct stat& old, const std::string& typedPath)
{
    if (::fchown(file.fd(), old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM)
            throw EFCreateError(typedPath);
        if (::fchown(file.fd(), static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
            throw EFCreateError(typedPath);
    }
    // After the owner, as a change of owner clears the set-ID bits.
    if (::fchmod(file.fd(), old.st_mode & 07777) != 0)
        throw EFCreateError(typedPath);
}

// Where a file's new bytes go: the target with links followed, and the file
// there now, if any.
struct Destination {
    std::string typedPath;
    std::string target;
    bool exists = false;
    struct stat existing {};
};

// A file's new bytes, written beside its target, waiting to be renamed into
// the target's place.
struct StagedFile {
    std::string typedPath;
    std::string target;
    OpenFile file; // closed; the temporary file is removed unless released
};

// What a writer does with the name it is given.
enum class AtName {
    // A name the program chose inside an output folder: whatever is there
    // that is not a regular file (a link, a pipe, a device) is replaced by
    // the new file, never followed or written into.
    Replace,
    // A path the user typed: a link is followed when MayFollow() allows it,
    // and a pipe or a device is written where it is.
    FollowUsersLinks,
};

// The checks a writer makes before it writes. Nothing is returned when the
// user's target is a pipe or a device, which has been written in place.
std::optional<Destination> Prepare(const std::string& path, std::span<const std::uint8_t> bytes, AtName atName)
{
    IgnoreFileSizeSignal();
    // The system reads a path only up to a NUL: the file would land elsewhere.
    if (path.empty() || path.find('\0') != std::string::npos)
        throw EFCreateError(path);
    Destination destination{path, atName == AtName::Replace ? path : ResolveLinks(path, path)};
    const std::string& target = destination.target;

    struct stat& existing = destination.existing;
    const bool found = (atName == AtName::Replace ? ::lstat(target.c_str(), &existing)
                                                  : ::stat(target.c_str(), &existing))
        == 0;
    if (!found && errno != ENOENT)
        throw EFCreateError(path);
    if (found && S_ISDIR(existing.st_mode))
        throw EFCreateError(path);
    if (found && !S_ISREG(existing.st_mode) && atName == AtName::FollowUsersLinks) {
        WriteInPlace(target, path, bytes);
        return std::nullopt;
    }
    // Only a regular file is replaced as itself, keeping its owner and mode;
    // anything else at a name the program chose is replaced as a new file.
    destination.exists = found && S_ISREG(existing.st_mode);
    if (destination.exists) {
        // Replacing a file needs the right to write it, as writing it in place
        // would: a read-only file is refused, not silently swapped. The probe
        // neither follows a link nor blocks, should the file have become one
        // or a pipe meanwhile.
        OpenFile probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (probe.fd() < 0)
            throw EFCreateError(path);
    }

    const std::string name = FileNameOf(target);
    if (name.empty() || name == "." || name == "..")
        throw EFCreateError(path);
    return destination;
}

// Whether a new file is flushed to the disk as soon as it is written, or
// later, together with the rest of its file system.
enum class Flush { Now, Later };

// Writes the bytes to a new file beside the destination's target.
StagedFile WriteBeside(Destination destination, std::span<const std::uint8_t> bytes, Flush flush)
{
    const std::string& path = destination.typedPath;
    OpenFile file = CreateTemporaryFile(destination.target, path);
    if (destination.exists)
        TakeOwnerAndMode(file, destination.existing, path);

    WriteAll(file.fd(), bytes);
    if ((flush == Flush::Now && ::fsync(file.fd()) != 0) || !file.close())
        throw EWriteError();
    return StagedFile{path, std::move(destination.target), std::move(file)};
}

void PutInPlace(StagedFile& staged)
{
    if (::rename(staged.file.temporaryPath().c_str(), staged.target.c_str()) != 0)
        throw EFCreateError(staged.typedPath);
    staged.file.release();
}

// Makes the renames into a folder durable; a folder that cannot be synced
// changes nothing about the files' content.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
}

// The folder's descriptor for flushing its whole file system at once, or -1
// where that cannot be done: a folder that cannot be opened, or a system
// without syncfs (WebAssembly), whose batches flush each file as it is
// written instead.
int OpenFolderForFlush(const std::string& folder)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
    static_cast<void>(folder);
    return -1;
#endif
}

// Flushes every file of the file system holding the folder opened by
// OpenFolderForFlush(). Since Linux 5.8 a file of it that could not be
// written back after the folder was opened makes this fail.
bool FlushFileSystem(int folderFd)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    return ::syncfs(folderFd) == 0;
#else
    static_cast<void>(folderFd);
    return false;
#endif
}

} // namespace

int WriteAllBytes(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            const int polled = ::poll(&ready, 1, StallMilliseconds);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled < 0)
                return errno;
            if (polled == 0 || (ready.revents & POLLOUT) == 0)
                return ETIMEDOUT;
            continue;
        }
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

std::string FolderOfPath(const std::string& path)
{
    return DirectoryOf(path);
}

void SyncFolderOf(const std::string& path)
{
    SyncFolder(DirectoryOf(path));
}

int RenameWithoutReplacing(const std::string& from, const std::string& to)
{
#ifdef __EMSCRIPTEN__
    // WebAssembly's file system has no renameat2; one program alone uses
    // it, so looking first cannot race with another.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0)
        return EEXIST;
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errno;
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return errno;
#endif
    SyncFolderOf(to);
    return 0;
}

namespace {

void WriteSafely(const std::string& path, std::span<const std::uint8_t> bytes, AtName atName)
{
    std::optional<Destination> destination = Prepare(path, bytes, atName);
    if (!destination)
        return;
    StagedFile staged = WriteBeside(std::move(*destination), bytes, Flush::Now);
    PutInPlace(staged);
    SyncFolder(DirectoryOf(staged.target));
}

} // namespace

void WriteFileSafely(const std::string& path, std::span<const std::uint8_t> bytes)
{
    WriteSafely(path, bytes, AtName::Replace);
}

void WriteUserFileSafely(const std::string& path, std::span<const std::uint8_t> bytes)
{
    WriteSafely(path, bytes, AtName::FollowUsersLinks);
}

struct SafeFileBatch::State {
    // Holds the members below; never held during a flush or a rename.
    mutable std::mutex mutex;
    // One commit at a time, so that the files of one are in place before
    // the next flushes.
    std::mutex commitMutex;
    // Each folder written into, opened before the batch's first file in it
    // was written, so that flushing its file system reports any of those
    // files that could not be written back. A folder held as -1 has its
    // files flushed one by one as they are written. Entries are never
    // removed, so their descriptors stay open while a commit uses them.
    std::map<std::string, OpenFile> folders;
    std::vector<StagedFile> staged;
    std::uint64_t stagedBytes = 0;
    std::vector<std::string> placed;

    bool due(std::size_t files, std::uint64_t bytes) const
    {
        const std::lock_guard lock(mutex);
        return !staged.empty() && (staged.size() >= files || stagedBytes >= bytes);
    }

    // Puts every file waiting in place; the caller holds commitMutex.
    void commitStaged();
};

void SafeFileBatch::State::commitStaged()
{
    // A file not put in place is removed as its entry goes.
    std::vector<StagedFile> files;
    std::map<std::string, int> folderFds;
    {
        const std::lock_guard lock(mutex);
        files = std::exchange(staged, {});
        stagedBytes = 0;
        // Every folder of these files was opened before they were written.
        for (const auto& [folder, descriptor] : folders)
            folderFds.emplace(folder, descriptor.fd());
    }
    if (files.empty())
        return;
    // Every file of the commit reaches the disk before any takes its
    // target's place: one flush of each file system written into, which
    // writes back other programs' unwritten data there too, but commits the
    // files together instead of one by one.
    for (const auto& [folder, fd] : folderFds)
        if (fd >= 0 && !FlushFileSystem(fd))
            throw EWriteError();

    std::set<std::string> renamedInto;
    // The folders of the files put in place are flushed however the renames
    // end, so that a file reported as written is there after a crash.
    auto syncFolders = [&] {
        for (const std::string& folder : renamedInto) {
            const auto opened = folderFds.find(folder);
            if (opened != folderFds.end() && opened->second >= 0)
                static_cast<void>(::fsync(opened->second));
            else
                SyncFolder(folder);
        }
    };
    try {
        for (StagedFile& file : files) {
            PutInPlace(file);
            renamedInto.insert(DirectoryOf(file.target));
            const std::lock_guard lock(mutex);
            placed.push_back(file.typedPath);
        }
    } catch (...) {
        syncFolders();
        throw;
    }
    syncFolders();
}

SafeFileBatch::SafeFileBatch() : m_state(std::make_unique<State>()) {}

SafeFileBatch::~SafeFileBatch() = default;

void SafeFileBatch::add(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::optional<Destination> destination = Prepare(path, bytes, AtName::Replace);
    Flush flush = Flush::Now;
    {
        const std::lock_guard lock(m_state->mutex);
        const std::string folder = DirectoryOf(destination->target);
        auto found = m_state->folders.find(folder);
        if (found == m_state->folders.end())
            found = m_state->folders.emplace(folder, OpenFile(OpenFolderForFlush(folder))).first;
        if (found->second.fd() >= 0)
            flush = Flush::Later;
    }
    StagedFile staged = WriteBeside(std::move(*destination), bytes, flush);
    const std::lock_guard lock(m_state->mutex);
    m_state->staged.push_back(std::move(staged));
    m_state->stagedBytes += bytes.size();
}

void SafeFileBatch::commit()
{
    const std::lock_guard committing(m_state->commitMutex);
    m_state->commitStaged();
}

bool SafeFileBatch::commitIfPending(std::size_t files, std::uint64_t bytes)
{
    if (!m_state->due(files, bytes))
        return false;
    const std::lock_guard committing(m_state->commitMutex);
    // The commit this one waited for may have taken the files.
    if (!m_state->due(files, bytes))
        return false;
    m_state->commitStaged();
    return true;
}

std::vector<std::string> SafeFileBatch::placed() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->placed;
}

} // namespace mlstim
