/*
 * Picks an image format from a file name or an option's text and hands a surface to the matching
 * encoder, with the PNG call compiled in only when MLSTIM_HAVE_PNG is set.
 */
#include "image/image_format.h"

#include <algorithm>
#include <cctype>

#include "image/bmp.h"
#include "image/png.h"
#include "stimulus/error.h"
#include "language/language.h"

namespace mlstim {

ImageFormat FormatForPath(std::string_view path)
{
    constexpr std::string_view png = ".png";
    // Without this test the unsigned subtraction below would wrap around for a short path.
    if (path.size() < png.size())
        return ImageFormat::Bmp;
    const std::string_view ending = path.substr(path.size() - png.size());
    const bool isPng = std::equal(ending.begin(), ending.end(), png.begin(), [](char a, char b) {
        // The cast matters for bytes above 0x7f: tolower is undefined for a negative char.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return isPng ? ImageFormat::Png : ImageFormat::Bmp;
}

std::optional<ImageFormat> ParseImageFormat(std::string_view name)
{
    if (name == "bmp")
        return ImageFormat::Bmp;
    if (name == "png")
        return ImageFormat::Png;
    return std::nullopt;
}

std::vector<std::uint8_t> EncodeImage(const Surface& surface, ImageFormat format)
{
    if (format == ImageFormat::Bmp)
        return EncodeBmp(surface);
#if MLSTIM_HAVE_PNG
    return EncodePng(surface);
#else
    throw Error(Say("この mlstim は BMP ファイルしか書けません", "this build of mlstim writes BMP files only"));
#endif
}

} // namespace mlstim
