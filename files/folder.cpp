/*
 * Asks stat for a path's device and inode numbers, which together identify the file.
 */
#include "files/folder.h"

#include <sys/stat.h>

namespace mlstim {

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat status {};
    // Any failure ends here, an unsearchable folder as much as a missing name.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace mlstim
