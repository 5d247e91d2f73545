#include "files/folder.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_walk.h"
#include "files/read_file.h"
#include "stimulus/language.h"

namespace mlstim {

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

namespace {

std::string CannotList()
{
    return Say("フォルダを読めません: ", "the folder cannot be listed: ");
}

} // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder)
{
    const Reached place = ReachFolder(folder, false);
    if (place.plantedLink)
        throw FileError(folder, PlantedLinkReason());
    const int fd = place.error != 0 ? -1 : place.folder.openReadable();
    if (fd < 0)
        throw FileError(folder, CannotList() + std::strerror(place.error != 0 ? place.error : errno));
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        const int error = errno;
        ::close(fd);
        throw FileError(folder, CannotList() + std::strerror(error));
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                throw FileError(folder, CannotList() + std::strerror(errno));
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        const bool known = ::fstatat(::dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        entries.push_back({name, known && (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))});
    }
    return entries;
}

void RemoveFile(const std::string& path)
{
    // Removed from the folder reached under the owner rule, and only there.
    const Reached place = ReachParent(path, LastLink::Keep);
    if (place.plantedLink)
        throw FileError(path, PlantedLinkReason());
    const int error = place.error != 0                                          ? place.error
                      : ::unlinkat(place.folder.fd(), place.name.c_str(), 0) == 0 ? 0
                                                                                 : errno;
    if (error != 0)
        throw FileError(path, Say("削除できません: ", "cannot be removed: ") + std::strerror(error));
}

} // namespace mlstim
