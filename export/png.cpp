#include "export/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

#include "stimulus/error.h"

namespace mlstim {

namespace {

int FilterFlags(PngSettings::Filter filter)
{
    switch (filter) {
    case PngSettings::Filter::None:
        return PNG_FILTER_NONE;
    case PngSettings::Filter::Sub:
        return PNG_FILTER_SUB;
    case PngSettings::Filter::Up:
        return PNG_FILTER_UP;
    case PngSettings::Filter::Paeth:
        return PNG_FILTER_PAETH;
    case PngSettings::Filter::All:
        return PNG_ALL_FILTERS;
    }
    return PNG_FILTER_NONE;
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp out of its own calls; no C++ object with a
// destructor may live between the setjmp and the libpng calls, which is why
// the writing happens in this function of plain pointers.
bool WritePng(png_structp png, png_infop info, const Surface& surface, const PngSettings& settings,
              std::vector<std::uint8_t>* out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width()), static_cast<png_uint_32>(surface.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, FilterFlags(settings.filter));
    png_set_compression_level(png, settings.zlibLevel);
    png_set_compression_strategy(png, settings.zlibStrategy);
    png_write_info(png, info);
    // A surface row is already packed red, green, blue: the PNG's own layout.
    for (int y = 0; y < surface.height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(surface.row(y)));
    png_write_end(png, nullptr);
    return true;
}

} // namespace

static_assert(Z_RLE == 3 && Z_FILTERED == 1 && Z_DEFAULT_STRATEGY == 0, "PngSettings names zlib's strategies by value");

std::vector<std::uint8_t> EncodePng(const Surface& surface, const PngSettings& settings)
{
    std::vector<std::uint8_t> bytes;
    // A stimulus compresses to a few kilobytes; reserving them spares the
    // appends from growing the vector inside libpng's calls.
    bytes.reserve(16 * 1024);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && WritePng(png, info, surface, settings, &bytes);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw Error("PNG encoding failed");
    return bytes;
}

} // namespace mlstim
