#include "files/path_walk.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "language/language.h"

namespace mlstim {

namespace {

// How a folder of the path is opened: only to look names up in it where the
// system allows that (a folder the user may search but not read is still
// walked through), never through a link, and only if it is a folder.
// WebAssembly's file systems know no O_PATH.
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
constexpr int SearchOnly = O_PATH;
#else
constexpr int SearchOnly = O_RDONLY;
#endif
constexpr int FolderFlags = SearchOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The kernel's own limit on links in one path.
constexpr int MaxLinks = 40;

// The target of the link at name, however long; nothing when it cannot be
// read.
std::optional<std::string> ReadLinkAt(int folder, const std::string& name)
{
    // readlinkat() cuts a target that does not fit without saying so; a
    // result that fills the buffer may be cut, so the buffer grows until one
    // does not.
    for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    return std::nullopt;
}

// The path's names, last first, so that the next one to enter is at the back.
std::vector<std::string> NamesLastFirst(std::string_view path)
{
    std::vector<std::string> names;
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
    return names;
}

// One walk through folders, counting the links it follows.
class Walk {
public:
    Walk() : m_current(AT_FDCWD) {}

    // Enters every folder of the path in turn, from the current one or,
    // for an absolute path, from "/". False, with error() set, when one
    // cannot be entered.
    bool enter(std::string_view path, bool make)
    {
        if (path.starts_with('/') && !enterRoot())
            return false;
        std::vector<std::string> names = NamesLastFirst(path);
        while (!names.empty()) {
            const std::string name = std::move(names.back());
            names.pop_back();
            if (name == ".")
                continue;
            int fd = ::openat(m_current.fd(), name.c_str(), FolderFlags);
            // A folder made by someone else meanwhile is as good as one made here.
            if (fd < 0 && errno == ENOENT && make) {
                if (::mkdirat(m_current.fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
                    return fail(errno);
                fd = ::openat(m_current.fd(), name.c_str(), FolderFlags);
            }
            if (fd >= 0) {
                m_current = HeldFolder(fd);
                continue;
            }
            // O_NOFOLLOW | O_DIRECTORY refuses a link with ENOTDIR or ELOOP;
            // ".." is never one.
            const int error = errno;
            if ((error != ENOTDIR && error != ELOOP) || name == "..")
                return fail(error);
            const std::optional<std::string> target = follow(name, error);
            if (!target)
                return false;
            if (target->starts_with('/') && !enterRoot())
                return false;
            std::vector<std::string> inside = NamesLastFirst(*target);
            names.insert(names.end(), inside.begin(), inside.end());
        }
        return true;
    }

    // Whether the name in the current folder is a link that may be followed:
    // its target, or nothing when the name is no link (the error given
    // stands) or the link may not be followed.
    std::optional<std::string> follow(const std::string& name, int errorIfNoLink)
    {
        struct stat link {};
        if (::fstatat(m_current.fd(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
            fail(errorIfNoLink);
            return std::nullopt;
        }
        if (++m_links > MaxLinks) {
            fail(ELOOP);
            return std::nullopt;
        }
        if (!mayFollow(link)) {
            m_planted = true;
            fail(EACCES);
            return std::nullopt;
        }
        std::optional<std::string> target = ReadLinkAt(m_current.fd(), name);
        // The link read must be the link judged: one swapped for another
        // meanwhile is judged again.
        struct stat again {};
        if (target
            && (::fstatat(m_current.fd(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != link.st_ino
                || again.st_dev != link.st_dev || again.st_uid != link.st_uid))
            return follow(name, errorIfNoLink);
        if (!target)
            fail(errno);
        return target;
    }

    // Whether the link at the last name is followed; false when it is no
    // link or the walk failed.
    bool followLast(std::string& name)
    {
        for (;;) {
            struct stat status {};
            if (::fstatat(m_current.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(status.st_mode))
                return true;
            const std::optional<std::string> target = follow(name, ENOENT);
            if (!target || !enter(FolderOf(*target), false))
                return false;
            name = LastNameOf(*target);
        }
    }

    HeldFolder take() { return std::move(m_current); }
    int error() const { return m_error; }
    bool planted() const { return m_planted; }

    static std::string_view FolderOf(std::string_view path)
    {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return ".";
        return slash == 0 ? std::string_view("/") : path.substr(0, slash);
    }
    static std::string LastNameOf(std::string_view path)
    {
        const std::size_t slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }

private:
    bool enterRoot()
    {
        const int fd = ::open("/", FolderFlags);
        if (fd < 0)
            return fail(errno);
        m_current = HeldFolder(fd);
        return true;
    }

    // The rule the kernel applies to links in sticky folders: a link made by
    // the user running the program, or by the owner of the folder holding
    // it, says where that person wants the file.
    bool mayFollow(const struct stat& link) const
    {
        if (link.st_uid == ::geteuid())
            return true;
        struct stat folder {};
        return ::fstatat(m_current.fd(), ".", &folder, 0) == 0 && folder.st_uid == link.st_uid;
    }

    bool fail(int error)
    {
        m_error = error != 0 ? error : EIO;
        return false;
    }

    HeldFolder m_current;
    int m_links = 0;
    int m_error = 0;
    bool m_planted = false;
};

Reached Failed(const Walk& walk)
{
    Reached reached;
    reached.error = walk.error();
    reached.plantedLink = walk.planted();
    return reached;
}

} // namespace

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int HeldFolder::openReadable() const
{
    return ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void HeldFolder::sync() const
{
    const int fd = openReadable();
    if (fd >= 0) {
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
}

Reached ReachParent(const std::string& path, LastLink last)
{
    Walk walk;
    if (!walk.enter(Walk::FolderOf(path), false))
        return Failed(walk);
    std::string name = Walk::LastNameOf(path);
    if (last == LastLink::Follow && !walk.followLast(name))
        return Failed(walk);
    return Reached{walk.take(), std::move(name)};
}

Reached ReachFolder(const std::string& path, bool make)
{
    Walk walk;
    if (!walk.enter(path, make))
        return Failed(walk);
    return Reached{walk.take(), {}};
}

std::string PlantedLinkReason()
{
    return Say("他のユーザーが置いたシンボリックリンクを通るパスです（そのリンクはたどりません）",
               "the path goes through a symbolic link that another user planted, which is not followed");
}

} // namespace mlstim
