#pragma once

#include <cstdint>
#include <vector>

#include "stimulus/surface.h"

namespace mlstim {

// The surface as a 24-bit Windows bitmap file: the 14-byte file header, the
// 40-byte info header, no colour table, then the rows bottom-up, each pixel
// blue, green, red, each row padded with zeros to a multiple of 4 bytes.
// A 400 x 400 surface gives 480054 bytes.
std::vector<std::uint8_t> EncodeBmp(const Surface& surface);

} // namespace mlstim
