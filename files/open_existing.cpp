#include "files/open_existing.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stimulus/language.h"

namespace mlstim {

OpenedExisting OpenExistingRegularFile(const std::string& path, int flags, AtLink links)
{
    OpenedExisting opened;
    const int noFollow = links == AtLink::Refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(path.c_str(), flags | noFollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.error = errno;
        struct stat status {};
        // O_NOFOLLOW's ELOOP, and the EISDIR of a folder opened to write,
        // are said in words; every other failure in the system's.
        if (opened.error == ELOOP && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            opened.reason = Say("シンボリックリンクです（リンクはたどりません）",
                                "it is a symbolic link, which is not followed");
        else if (opened.error == EISDIR)
            opened.reason = Say("フォルダです（ファイルではありません）", "it is a folder, not a file");
        else
            opened.reason = Say("開けません: ", "cannot be opened: ") + std::strerror(opened.error);
        return opened;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        opened.error = folder ? EISDIR : EINVAL;
        opened.reason = folder ? Say("フォルダです（ファイルではありません）", "it is a folder, not a file")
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
