#pragma once

#include <string>
#include <vector>

namespace mlstim {

// One file of a zip: its name inside the archive (UTF-8, "/" between
// folders) and its bytes.
struct ZipEntry {
    std::string name;
    std::string bytes;
};

// The entries as one zip archive, made in memory, each entry deflated and
// in the order given. No entries give the empty archive (its end record
// alone), which every unzip tool opens. Two entries of one name, or a fault
// of libzip, raise mlstim::Error in the user's language.
std::string ZipArchive(const std::vector<ZipEntry>& entries);

} // namespace mlstim
