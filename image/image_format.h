#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stimulus/surface.h"

namespace mlstim {

enum class ImageFormat { Bmp, Png };

// The format a file name asks for: PNG for a name ending in ".png" in any
// case, BMP for every other name, so scripts that wrote BMP bytes under any
// name keep getting them.
ImageFormat FormatForPath(std::string_view path);

// "bmp" or "png" as --format takes them; nothing for any other text.
std::optional<ImageFormat> ParseImageFormat(std::string_view name);

// The surface's bytes in that format. A build without libpng raises Error
// for PNG.
std::vector<std::uint8_t> EncodeImage(const Surface& surface, ImageFormat format);

} // namespace mlstim
