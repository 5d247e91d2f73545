#include "files/output_folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_walk.h"
#include "files/read_file.h"
#include "language/language.h"

namespace mlstim {

namespace {

constexpr std::size_t RandomLetters = 8;

bool IsRandomLetters(std::string_view text)
{
    return text.size() == RandomLetters && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

std::string Joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// ".NAME.XXXXXXXX": a hidden folder of a run into the folder NAME.
bool IsHiddenCopyName(const std::string& entry, const std::string& name)
{
    return entry.size() == name.size() + 2 + RandomLetters && entry[0] == '.' &&
           entry.compare(1, name.size(), name) == 0 && entry[name.size() + 1] == '.' &&
           IsRandomLetters(std::string_view(entry).substr(name.size() + 2));
}

// An output's own name, or the name of the temporary file the safe writer
// makes beside it (".NAME.XXXXXXXX"), which a killed writer leaves behind.
bool IsOwnFileName(const std::string& entry, const std::function<bool(const std::string&)>& isOwnName)
{
    if (isOwnName(entry))
        return true;
    const std::size_t size = entry.size();
    return size > RandomLetters + 2 && entry[0] == '.' && entry[size - RandomLetters - 1] == '.' &&
           IsRandomLetters(std::string_view(entry).substr(size - RandomLetters)) &&
           isOwnName(entry.substr(1, size - RandomLetters - 2));
}

struct Entry {
    std::string name;
    struct stat status {};
    bool known = false; // whether status was read
};

bool IsFileOrLink(const Entry& entry)
{
    return entry.known && (S_ISREG(entry.status.st_mode) || S_ISLNK(entry.status.st_mode));
}

// The entries of the folder open at fd, "." and ".." left out. A listing of
// its own, so that an earlier listing's position does not carry over.
std::vector<Entry> ListAt(int fd, const std::string& path)
{
    const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        throw FileError(path, Say("フォルダを読めません: ", "the folder cannot be listed: ") + std::strerror(errno));
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), ::closedir);
    if (!listing) {
        ::close(listed);
        throw FileError(path, Say("フォルダを読めません: ", "the folder cannot be listed: ") + std::strerror(errno));
    }
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(listing.get());
        if (!found) {
            if (errno != 0)
                throw FileError(path, Say("フォルダを読めません: ", "the folder cannot be listed: ") +
                                         std::strerror(errno));
            return entries;
        }
        Entry entry{found->d_name};
        if (entry.name == "." || entry.name == "..")
            continue;
        entry.known = ::fstatat(fd, found->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) == 0;
        entries.push_back(std::move(entry));
    }
}

// Whether the folder open at fd holds only the program's files, or nothing.
bool HoldsOnlyOwnFiles(int fd, const std::string& path, const std::function<bool(const std::string&)>& isOwnName)
{
    const std::vector<Entry> entries = ListAt(fd, path);
    return std::all_of(entries.begin(), entries.end(), [&](const Entry& entry) {
        return IsFileOrLink(entry) && IsOwnFileName(entry.name, isOwnName);
    });
}

// Removes the hidden folders that killed runs into the folder NAME left in
// the folder open at fd: the user's, holding only the program's files. The
// lock keeps every live run's hidden folder out of reach; anything else is
// left as it is.
void RemoveStaleCopies(int fd, const std::string& path, const std::string& name,
                       const std::function<bool(const std::string&)>& isOwnName)
{
    for (const Entry& entry : ListAt(fd, path)) {
        if (!IsHiddenCopyName(entry.name, name) || !entry.known || !S_ISDIR(entry.status.st_mode) ||
            entry.status.st_uid != ::geteuid())
            continue;
        const int copy = ::openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (copy < 0)
            continue;
        const std::string copyPath = Joined(path, entry.name);
        if (HoldsOnlyOwnFiles(copy, copyPath, isOwnName)) {
            for (const Entry& file : ListAt(copy, copyPath))
                ::unlinkat(copy, file.name.c_str(), 0);
            ::unlinkat(fd, entry.name.c_str(), AT_REMOVEDIR);
        }
        ::close(copy);
    }
}

// Makes a new hidden folder ".NAME.XXXXXXXX" in the folder open at fd, mode
// 0777 less the umask as any new folder; its name, or the error number.
std::pair<std::string, int> MakeHiddenCopy(int fd, const std::string& name)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string copy = "." + name + ".";
        for (std::size_t i = 0; i < RandomLetters; ++i)
            copy += letters[letter(random)];
        if (::mkdirat(fd, copy.c_str(), 0777) == 0)
            return {copy, 0};
        if (errno != EEXIST)
            return {{}, errno};
    }
    return {{}, EEXIST};
}

// Waits for the lock on the folder open at fd, calling `waiting` first when
// another run holds it. A file system without flock (some network ones)
// goes without.
void Lock(int fd, const std::function<void()>& waiting)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return;
    waiting();
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void Close(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::string Reason(int error)
{
    return std::strerror(error);
}

} // namespace

OutputFolder::OutputFolder(const std::string& target, std::function<bool(const std::string&)> isOwnName,
                           const std::function<void()>& waiting)
    : m_target(target), m_isOwnName(std::move(isOwnName))
{
    try {
        prepare(waiting);
    } catch (...) {
        removeStaging();
        Close(m_staging);
        Close(m_folder);
        Close(m_parent);
        throw;
    }
}

void OutputFolder::prepare(const std::function<void()>& waiting)
{
    const std::string& target = m_target;
    if (target.empty() || target.find('\0') != std::string::npos)
        throw FileError(target, Say("フォルダの名前がありません", "no folder name"));
    // The folder's own name in the folder holding it: "." and ".." have none
    // until they are resolved.
    std::string path = target;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto nameOf = [](const std::string& p) {
        const std::size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    };
    if (nameOf(path) == "." || nameOf(path) == "..") {
        // Every link on the way is checked before the system resolves them
        // all; the resolved path then holds no link.
        const Reached place = ReachFolder(path, false);
        if (place.plantedLink)
            throw FileError(target, PlantedLinkReason());
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved))
            throw FileError(target, Say("フォルダを開けません: ", "the folder cannot be opened: ") + Reason(errno));
        path = resolved;
    }
    if (path == "/")
        throw FileError(target, Say("ルートフォルダには書き出せません", "the root folder cannot hold the outputs"));
    m_name = nameOf(path);
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);

    // The folder holding the target, made where missing, reached one folder
    // at a time with every link on the way checked; everything below is done
    // relative to it.
    {
        const Reached place = ReachFolder(parent.empty() ? "." : parent, true);
        if (place.plantedLink)
            throw FileError(parent, PlantedLinkReason());
        if (place.error != 0)
            throw FileError(parent, Say("フォルダを開けません: ", "the folder cannot be opened: ") + Reason(place.error));
        m_parent = place.folder.openReadable();
        if (m_parent < 0)
            throw FileError(parent, Say("フォルダを開けません: ", "the folder cannot be opened: ") + Reason(errno));
    }
    Lock(m_parent, waiting);
    const std::string parentPath = parent.empty() ? "." : parent;
    RemoveStaleCopies(m_parent, parentPath, m_name, m_isOwnName);

    struct stat parentStatus {};
    struct stat status {};
    if (::fstat(m_parent, &parentStatus) != 0)
        throw FileError(parent, Say("フォルダを開けません: ", "the folder cannot be opened: ") + Reason(errno));
    if (::fstatat(m_parent, m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            throw FileError(target, Say("フォルダを開けません: ", "the folder cannot be opened: ") + Reason(errno));
        const auto [copy, error] = MakeHiddenCopy(m_parent, m_name);
        if (!copy.empty()) {
            m_mode = Mode::Create;
            m_stagingHolder = m_parent;
            m_stagingName = copy;
            m_stagingPath = Joined(parent, copy);
        } else {
            throw FileError(target, Say("フォルダを作成できません: ", "the folder cannot be made: ") + Reason(error));
        }
    } else {
        if (S_ISLNK(status.st_mode)) {
            // A link is followed when the user, or the owner of the folder
            // holding it, made it: the rule the kernel applies in sticky
            // folders.
            if (status.st_uid != ::geteuid() && status.st_uid != parentStatus.st_uid)
                throw FileError(target, PlantedLinkReason());
            // Where it points is walked under the same rule.
            const Reached place = ReachFolder(path, false);
            if (place.plantedLink)
                throw FileError(target, PlantedLinkReason());
            errno = place.error;
            m_folder = place.error == 0 ? place.folder.openReadable() : -1;
        } else if (S_ISDIR(status.st_mode)) {
            m_folder = ::openat(m_parent, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            throw FileError(target, Say("フォルダではありません", "not a folder"));
        }
        if (m_folder < 0)
            throw FileError(target, Say("フォルダを開けません: ", "the folder cannot be opened: ") + Reason(errno));
        RemoveStaleCopies(m_folder, target, m_name, m_isOwnName);
        // The two folders swap only when nothing of anybody's can go with the
        // old one: a plain folder of the user's, on the parent's file system,
        // holding only earlier outputs.
        if (S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && status.st_dev == parentStatus.st_dev &&
            HoldsOnlyOwnFiles(m_folder, target, m_isOwnName)) {
            const auto [copy, error] = MakeHiddenCopy(m_parent, m_name);
            if (!copy.empty()) {
                m_stagingHolder = m_parent;
                m_stagingName = copy;
                m_staging = ::openat(m_parent, copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                // The folder keeps its mode and its group, so that whoever
                // could read it still can.
                if (m_staging >= 0 && ::fchmod(m_staging, status.st_mode & 07777) == 0 &&
                    ::fchown(m_staging, static_cast<uid_t>(-1), status.st_gid) == 0) {
                    m_mode = Mode::Exchange;
                    m_stagingPath = Joined(parent, copy);
                } else {
                    removeStaging();
                }
            }
        }
        if (m_stagingName.empty()) {
            const auto [copy, error] = MakeHiddenCopy(m_folder, m_name);
            if (copy.empty())
                throw FileError(target, Say("フォルダに書き込めません: ", "the folder cannot be written: ") +
                                            Reason(error));
            m_mode = Mode::InPlace;
            m_stagingHolder = m_folder;
            m_stagingName = copy;
            m_stagingPath = Joined(path, copy);
        }
    }
    if (m_staging < 0)
        m_staging = ::openat(m_stagingHolder, m_stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_staging < 0) {
        const int error = errno;
        throw FileError(m_stagingPath, Say("フォルダを開けません: ", "the folder cannot be opened: ") + Reason(error));
    }
}

OutputFolder::~OutputFolder()
{
    if (!m_placed)
        removeStaging();
    Close(m_staging);
    Close(m_folder);
    // Closing the last descriptor of the parent releases the lock.
    Close(m_parent);
}

// Removes the hidden folder and what this run wrote into it.
void OutputFolder::removeStaging()
{
    if (m_stagingName.empty())
        return;
    const int copy =
        ::openat(m_stagingHolder, m_stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (copy >= 0) {
        try {
            for (const Entry& entry : ListAt(copy, m_stagingPath))
                if (IsFileOrLink(entry))
                    ::unlinkat(copy, entry.name.c_str(), 0);
        } catch (const FileError&) {
            // Left for the next run to remove.
        }
        ::close(copy);
    }
    ::unlinkat(m_stagingHolder, m_stagingName.c_str(), AT_REMOVEDIR);
    Close(m_staging);
    m_stagingName.clear();
}

void OutputFolder::putInPlace(std::vector<std::string>& warnings)
{
    if (m_mode == Mode::Create) {
        if (::renameat2(m_parent, m_stagingName.c_str(), m_parent, m_name.c_str(), RENAME_NOREPLACE) == 0) {
            m_placed = true;
            static_cast<void>(::fsync(m_parent));
            return;
        }
        const int error = errno;
        // A folder that appeared meanwhile (made by hand, not by a run, which
        // would hold the lock) receives the files one by one.
        m_folder = error == EEXIST ? ::openat(m_parent, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                   : -1;
        if (m_folder < 0)
            throw FileError(m_target, Say("フォルダを置けません: ", "the folder cannot be put in place: ") +
                                          Reason(error));
        moveInto(m_folder, warnings);
        return;
    }
    if (m_mode == Mode::Exchange) {
        if (::renameat2(m_parent, m_stagingName.c_str(), m_parent, m_name.c_str(), RENAME_EXCHANGE) == 0) {
            m_placed = true;
            static_cast<void>(::fsync(m_parent));
            clearOldFolder(warnings);
            return;
        }
        // A file system that cannot swap two names takes the files one by one.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EXDEV)
            throw FileError(m_target, Say("フォルダを置けません: ", "the folder cannot be put in place: ") +
                                          Reason(errno));
    }
    moveInto(m_folder, warnings);
}

// After the swap the old folder has the hidden name: its outputs go, and
// anything that arrived in it since it was looked at moves to the new one.
void OutputFolder::clearOldFolder(std::vector<std::string>& warnings)
{
    const std::string oldPath = m_stagingPath;
    try {
        bool moved = false;
        for (const Entry& entry : ListAt(m_folder, oldPath)) {
            if (IsFileOrLink(entry) && IsOwnFileName(entry.name, m_isOwnName)) {
                ::unlinkat(m_folder, entry.name.c_str(), 0);
            } else if (::renameat2(m_folder, entry.name.c_str(), m_staging, entry.name.c_str(), RENAME_NOREPLACE) ==
                       0) {
                moved = true;
            }
        }
        if (moved)
            static_cast<void>(::fsync(m_staging));
    } catch (const FileError&) {
    }
    if (::unlinkat(m_parent, m_stagingName.c_str(), AT_REMOVEDIR) != 0)
        warnings.push_back(oldPath +
                           Say(": 前回の出力のフォルダを削除できません（",
                               ": the earlier outputs' folder cannot be removed (") +
                           Reason(errno) + ")");
    else
        static_cast<void>(::fsync(m_parent));
    m_stagingName.clear();
}

// Renames each file of the hidden folder into the target, then removes what
// an earlier run wrote there and this run did not.
void OutputFolder::moveInto(int targetFd, std::vector<std::string>& warnings)
{
    const std::vector<Entry> staged = ListAt(m_staging, m_stagingPath);
    std::set<std::string> names;
    for (const Entry& entry : staged) {
        // A folder of the user's at an output's name would stop the renames
        // part-way: refused before any.
        struct stat status {};
        if (::fstatat(targetFd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
            throw FileError(Joined(m_target, entry.name), Say("出力の名前にフォルダがあります",
                                                              "a folder stands at an output's name"));
        names.insert(entry.name);
    }
    for (const std::string& name : names)
        if (::renameat(m_staging, name.c_str(), targetFd, name.c_str()) != 0)
            throw FileError(Joined(m_target, name), Say("ファイルを置けません: ", "the file cannot be put in place: ") +
                                                        Reason(errno));
    m_placed = true;
    static_cast<void>(::fsync(targetFd));
    for (const Entry& entry : ListAt(targetFd, m_target)) {
        if (names.contains(entry.name) || !IsFileOrLink(entry) || !IsOwnFileName(entry.name, m_isOwnName))
            continue;
        if (::unlinkat(targetFd, entry.name.c_str(), 0) != 0)
            warnings.push_back(Joined(m_target, entry.name) +
                               Say(": 前回の出力を削除できません（", ": an earlier run's output cannot be removed (") +
                               Reason(errno) + ")");
    }
    static_cast<void>(::fsync(targetFd));
    ::unlinkat(m_stagingHolder, m_stagingName.c_str(), AT_REMOVEDIR);
    m_stagingName.clear();
}

} // namespace mlstim
