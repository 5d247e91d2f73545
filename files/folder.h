#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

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

} // namespace mlstim
