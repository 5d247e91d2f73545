#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mlstim {

// A file as the system knows it, whatever path names it (through a link,
// "./" or a hard link).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what the path names, links followed; none when it names
// nothing.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// An entry of a folder: its name, and whether it is a file or a symbolic
// link (anything else, a folder or a pipe, is left to the caller's care).
struct FolderEntry {
    std::string name;
    bool fileOrLink = false;
};

// The entries of the folder, "." and ".." left out. Raises FileError when
// it cannot be listed, or is reached through a link another user planted
// (path_walk.h).
std::vector<FolderEntry> ListFolder(const std::string& folder);

// Removes the file or link at the path (a link itself, never its target),
// from the folder reached as path_walk.h says and from no other. Raises
// FileError when it cannot.
void RemoveFile(const std::string& path);

} // namespace mlstim
