#include "files/folder.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<FolderEntry> ListFolder(const std::string& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        throw FileError(folder, Say("フォルダを読めません: ", "the folder cannot be listed: ") + std::strerror(errno));
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                throw FileError(folder,
                                Say("フォルダを読めません: ", "the folder cannot be listed: ") + std::strerror(errno));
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
    if (::unlink(path.c_str()) != 0)
        throw FileError(path, Say("削除できません: ", "cannot be removed: ") + std::strerror(errno));
}

} // namespace mlstim
