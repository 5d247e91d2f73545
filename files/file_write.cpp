#include "files/file_write.h"

// The file layer (files/) is the program's only place that touches the file
// system; this file holds every POSIX call and signal the writing needs.

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <map>
#include <memory>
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

#include "files/path_walk.h"
#include "language/language.h"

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
// in place is removed as well, from the folder it was made in.
class OpenFile {
public:
    explicit OpenFile(int fd, int folder = -1, std::string temporaryName = {})
        : m_fd(fd), m_folder(folder), m_temporaryName(std::move(temporaryName))
    {
    }
    OpenFile(OpenFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_folder(other.m_folder),
          m_temporaryName(std::exchange(other.m_temporaryName, {}))
    {
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporaryName.empty())
            ::unlinkat(m_folder, m_temporaryName.c_str(), 0);
    }

    int fd() const { return m_fd; }
    const std::string& temporaryName() const { return m_temporaryName; }

    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    void release() { m_temporaryName.clear(); }

private:
    int m_fd;
    int m_folder; // held by the file's Destination or StagedFile
    std::string m_temporaryName;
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
void WriteInPlace(const HeldFolder& folder, const std::string& name, const std::string& typedPath,
                  std::span<const std::uint8_t> bytes)
{
    OpenFile file(::openat(folder.fd(), name.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0)
        throw EFCreateError(typedPath);
    WriteAll(file.fd(), bytes);
    if (!file.close())
        throw EWriteError();
}

// Creates a new, empty file beside the name under a name nobody else uses. It
// is created with mode 0666 as a plain create would be, so the system applies
// the umask and any default ACL of the folder; no process-wide state is read
// or changed.
OpenFile CreateTemporaryFile(const HeldFolder& folder, const std::string& name, const std::string& typedPath)
{
    const std::string stem = "." + name.substr(0, 200) + ".";
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = stem;
        for (int i = 0; i < 8; ++i)
            temporary += letters[letter(random)];
        const int fd = ::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return OpenFile(fd, folder.fd(), temporary);
        if (errno != EEXIST)
            break;
    }
    throw EFCreateError(typedPath);
}

// A replaced file of the user's own keeps its mode and group (where the user
// belongs to it). A file of anybody else's stays as the new file was made,
// the user's with the mode any new file gets: a file someone else planted at
// the name, set-ID or open to all, must not lend that to the user's bytes.
void KeepOwnMode(const OpenFile& file, const struct stat& old, const std::string& typedPath)
{
    if (old.st_uid != ::geteuid())
        return;
    if (::fchown(file.fd(), static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
        throw EFCreateError(typedPath);
    // After the group, as a change of group clears the set-ID bits.
    if (::fchmod(file.fd(), old.st_mode & 07777) != 0)
        throw EFCreateError(typedPath);
}

// Where a file's new bytes go: the folder holding the target, held open, the
// target's name there, and the file there now, if any.
struct Destination {
    std::string typedPath;
    std::shared_ptr<const HeldFolder> folder;
    std::string name;
    bool exists = false;
    struct stat existing {};
};

// A file's new bytes, written beside its target, waiting to be renamed into
// the target's place.
struct StagedFile {
    std::string typedPath;
    std::shared_ptr<const HeldFolder> folder; // outlives file, which removes its temporary file from it
    std::string name;
    OpenFile file; // closed; the temporary file is removed unless released
};

// What a writer does with the name it is given.
enum class AtName {
    // A name the program chose inside an output folder: whatever is there
    // that is not a regular file (a link, a pipe, a device) is replaced by
    // the new file, never followed or written into.
    Replace,
    // A path the user typed: a link is followed under the owner rule
    // (path_walk.h), and a pipe or a device is written where it is.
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
    Reached place = ReachParent(path, atName == AtName::Replace ? LastLink::Keep : LastLink::Follow);
    if (place.error != 0)
        throw EFCreateError(path);
    const std::string& name = place.name;
    if (name.empty() || name == "." || name == "..")
        throw EFCreateError(path);
    Destination destination{path, std::make_shared<const HeldFolder>(std::move(place.folder)), name};
    const HeldFolder& folder = *destination.folder;

    struct stat& existing = destination.existing;
    const bool found = ::fstatat(folder.fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT)
        throw EFCreateError(path);
    if (found && S_ISDIR(existing.st_mode))
        throw EFCreateError(path);
    if (found && !S_ISREG(existing.st_mode) && atName == AtName::FollowUsersLinks) {
        WriteInPlace(folder, name, path, bytes);
        return std::nullopt;
    }
    // Only a regular file is replaced as itself; anything else at a name the
    // program chose is replaced as a new file.
    destination.exists = found && S_ISREG(existing.st_mode);
    if (destination.exists) {
        // Replacing a file needs the right to write it, as writing it in place
        // would: a read-only file is refused, not silently swapped. The probe
        // neither follows a link nor blocks, should the file have become one
        // or a pipe meanwhile.
        OpenFile probe(::openat(folder.fd(), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (probe.fd() < 0)
            throw EFCreateError(path);
    }
    return destination;
}

// Whether a new file is flushed to the disk as soon as it is written, or
// later, together with the rest of its file system.
enum class Flush { Now, Later };

// Writes the bytes to a new file beside the destination's target.
StagedFile WriteBeside(Destination destination, std::span<const std::uint8_t> bytes, Flush flush)
{
    const std::string& path = destination.typedPath;
    OpenFile file = CreateTemporaryFile(*destination.folder, destination.name, path);
    if (destination.exists)
        KeepOwnMode(file, destination.existing, path);

    WriteAll(file.fd(), bytes);
    if ((flush == Flush::Now && ::fsync(file.fd()) != 0) || !file.close())
        throw EWriteError();
    return StagedFile{path, std::move(destination.folder), std::move(destination.name), std::move(file)};
}

void PutInPlace(StagedFile& staged)
{
    const int folder = staged.folder->fd();
    if (::renameat(folder, staged.file.temporaryName().c_str(), folder, staged.name.c_str()) != 0)
        throw EFCreateError(staged.typedPath);
    staged.file.release();
}

// The folder's descriptor for flushing its whole file system at once, or -1
// where that cannot be done: a folder that cannot be read, or a system
// without syncfs (WebAssembly), whose batches flush each file as it is
// written instead.
int OpenFolderForFlush(const HeldFolder& folder)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    return folder.openReadable();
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
    const Reached place = ReachParent(path, LastLink::Keep);
    if (place.error == 0)
        place.folder.sync();
}

int RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    const Reached source = ReachParent(from, LastLink::Keep);
    if (source.error != 0)
        return source.error;
    const Reached target = ReachParent(to, LastLink::Keep);
    if (target.error != 0)
        return target.error;
#ifdef __EMSCRIPTEN__
    // WebAssembly's file system has no renameat2; one program alone uses
    // it, so looking first cannot race with another.
    struct stat status {};
    if (::fstatat(target.folder.fd(), target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (::renameat(source.folder.fd(), source.name.c_str(), target.folder.fd(), target.name.c_str()) != 0)
        return errno;
#else
    if (::renameat2(source.folder.fd(), source.name.c_str(), target.folder.fd(), target.name.c_str(),
                    RENAME_NOREPLACE)
        != 0)
        return errno;
#endif
    target.folder.sync();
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
    staged.folder->sync();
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
    // A folder written into, as the system knows it.
    using FolderIdentity = std::pair<dev_t, ino_t>;
    struct Folder {
        // Shared by the batch's files in the folder, so that a batch of
        // thousands holds one descriptor per folder.
        std::shared_ptr<const HeldFolder> held;
        // Opened before the batch's first file in the folder was written, so
        // that flushing its file system reports any of those files that could
        // not be written back; -1 has its files flushed one by one as they
        // are written.
        OpenFile flush;
    };

    // Holds the members below; never held during a flush or a rename.
    mutable std::mutex mutex;
    // One commit at a time, so that the files of one are in place before
    // the next flushes.
    std::mutex commitMutex;
    // Entries are never removed, so their descriptors stay open while a
    // commit uses them.
    std::map<FolderIdentity, Folder> folders;
    std::vector<StagedFile> staged;
    std::uint64_t stagedBytes = 0;
    std::vector<std::string> placed;

    bool due(std::size_t files, std::uint64_t bytes) const
    {
        const std::lock_guard lock(mutex);
        return !staged.empty() && (staged.size() >= files || stagedBytes >= bytes);
    }

    // The batch's entry for the destination's folder, its held folder now
    // the entry's.
    const Folder& folderOf(Destination& destination);

    // Puts every file waiting in place; the caller holds commitMutex.
    void commitStaged();
};

const SafeFileBatch::State::Folder& SafeFileBatch::State::folderOf(Destination& destination)
{
    struct stat status {};
    if (::fstatat(destination.folder->fd(), ".", &status, 0) != 0)
        throw EFCreateError(destination.typedPath);
    const std::lock_guard lock(mutex);
    auto found = folders.find({status.st_dev, status.st_ino});
    if (found == folders.end())
        found = folders.emplace(FolderIdentity{status.st_dev, status.st_ino},
                                Folder{destination.folder, OpenFile(OpenFolderForFlush(*destination.folder))})
                    .first;
    destination.folder = found->second.held;
    return found->second;
}

void SafeFileBatch::State::commitStaged()
{
    // A file not put in place is removed as its entry goes.
    std::vector<StagedFile> files;
    std::map<const HeldFolder*, int> folderFds;
    {
        const std::lock_guard lock(mutex);
        files = std::exchange(staged, {});
        stagedBytes = 0;
        // Every folder of these files was opened before they were written.
        for (const auto& [identity, folder] : folders)
            folderFds.emplace(folder.held.get(), folder.flush.fd());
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

    std::set<const HeldFolder*> renamedInto;
    // The folders of the files put in place are flushed however the renames
    // end, so that a file reported as written is there after a crash.
    auto syncFolders = [&] {
        for (const HeldFolder* folder : renamedInto) {
            const int fd = folderFds.at(folder);
            if (fd >= 0)
                static_cast<void>(::fsync(fd));
            else
                folder->sync();
        }
    };
    try {
        for (StagedFile& file : files) {
            PutInPlace(file);
            renamedInto.insert(file.folder.get());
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
    const Flush flush = m_state->folderOf(*destination).flush.fd() >= 0 ? Flush::Later : Flush::Now;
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
