#include "image/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>

#include "stimulus/error.h"
#include "language/language.h"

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

// Where libpng's output goes. No exception may cross libpng's C frames, so
// running out of memory is noted here and reported once libpng returns.
struct Output {
    std::vector<std::uint8_t> bytes;
    bool outOfMemory = false;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Output*>(png_get_io_ptr(png));
    if (out->outOfMemory)
        return;
    try {
        out->bytes.insert(out->bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        out->outOfMemory = true;
    }
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp out of its own calls; no C++ object with a
// destructor may live between the setjmp and the libpng calls, which is why
// the writing happens in this function of plain pointers.
bool WritePng(png_structp png, png_infop info, const Surface& surface, png_bytepp rows, const PngSettings& settings,
              Output* out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width()), static_cast<png_uint_32>(surface.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, FilterFlags(settings.filter));
    png_set_compression_level(png, settings.zlibLevel);
    png_set_compression_strategy(png, settings.zlibStrategy);
    png_set_compression_mem_level(png, settings.zlibMemLevel);
    png_write_info(png, info);
    // Each surface pixel's fourth byte (always 255) is left out of the file.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

static_assert(Z_RLE == 3 && Z_FILTERED == 1 && Z_DEFAULT_STRATEGY == 0, "PngSettings names zlib's strategies by value");

std::vector<std::uint8_t> EncodePng(const Surface& surface, const PngSettings& settings)
{
    // A surface row is packed red, green, blue and a filler byte, which libpng
    // drops (png_set_filler): the rows are handed to libpng where they lie.
    // libpng takes them as non-const pointers but only reads them.
    std::vector<png_bytep> rows(static_cast<std::size_t>(surface.height()));
    for (int y = 0; y < surface.height(); ++y)
        rows[static_cast<std::size_t>(y)]
            = const_cast<png_bytep>(reinterpret_cast<png_const_bytep>(surface.row(y)));

    Output out;
    // A stimulus compresses to a few kilobytes; reserving them spares the
    // appends from growing the vector inside libpng's calls.
    out.bytes.reserve(16 * 1024);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && WritePng(png, info, surface, rows.data(), settings, &out);
    png_destroy_write_struct(&png, &info);
    if (!written || out.outOfMemory)
        throw Error(Say("PNG に符号化できませんでした", "PNG encoding failed"));
    return std::move(out.bytes);
}

} // namespace mlstim
