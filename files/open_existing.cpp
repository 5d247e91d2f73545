#include "files/open_existing.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_walk.h"
#include "language/language.h"

namespace mlstim {

namespace {

std::string FolderReason()
{
    return Say("フォルダです（ファイルではありません）", "it is a folder, not a file");
}

// The file at the reached place, opened; -1 with errno on failure. A path
// ending in "/" names the folder itself, which is then refused as one.
int OpenAt(const Reached& place, int flags)
{
    if (place.error != 0) {
        errno = place.error;
        return -1;
    }
    return ::openat(place.folder.fd(), place.name.empty() ? "." : place.name.c_str(), flags);
}

bool IsLinkAt(const Reached& place)
{
    struct stat status {};
    return place.error == 0 && ::fstatat(place.folder.fd(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(status.st_mode);
}

} // namespace

OpenedExisting OpenExistingRegularFile(const std::string& path, int flags, AtLink links)
{
    OpenedExisting opened;
    const int openFlags = flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The last name is opened as it is first; only a link there, when the
    // caller follows links, costs a second walk.
    Reached place = ReachParent(path, LastLink::Keep);
    if (path.empty())
        place.error = ENOENT; // not the current folder
    int fd = OpenAt(place, openFlags);
    int error = fd < 0 ? errno : 0;
    if (error == ELOOP && links == AtLink::Follow && IsLinkAt(place)) {
        place = ReachParent(path, LastLink::Follow);
        fd = OpenAt(place, openFlags);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        opened.error = error;
        // A link another user planted, O_NOFOLLOW's ELOOP, and the EISDIR
        // of a folder opened to write, are said in words; every other
        // failure in the system's.
        if (place.plantedLink)
            opened.reason = PlantedLinkReason();
        else if (opened.error == ELOOP && IsLinkAt(place))
            opened.reason = Say("シンボリックリンクです（リンクはたどりません）",
                                "it is a symbolic link, which is not followed");
        else if (opened.error == EISDIR)
            opened.reason = FolderReason();
        else
            opened.reason = Say("開けません: ", "cannot be opened: ") + std::strerror(opened.error);
        return opened;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        opened.error = folder ? EISDIR : EINVAL;
        opened.reason = folder ? FolderReason()
                               : Say("通常のファイルではありません（パイプ、ソケットまたはデバイス）",
                                     "it is not a regular file (a pipe, a socket or a device)");
        return opened;
    }
    // Reads of a regular file wait for the disk whatever O_NONBLOCK says, so
    // a file opened only to read keeps it (two system calls fewer for each
    // of the thousands of files an analysis reads); one opened to write is
    // made blocking again, as its writes and locks expect.
    if ((flags & O_ACCMODE) == O_RDONLY) {
        opened.fd = fd;
        return opened;
    }
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        opened.error = errno;
        ::close(fd);
        opened.reason = Say("開けません: ", "cannot be opened: ") + std::strerror(opened.error);
        return opened;
    }
    opened.fd = fd;
    return opened;
}

} // namespace mlstim
