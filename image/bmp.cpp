#include "image/bmp.h"

namespace mlstim {

namespace {

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void u16(std::uint32_t value)
    {
        m_out.push_back(static_cast<std::uint8_t>(value));
        m_out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }

private:
    std::vector<std::uint8_t>& m_out;
};

} // namespace

std::vector<std::uint8_t> EncodeBmp(const Surface& surface)
{
    constexpr std::uint32_t FileHeaderSize = 14;
    constexpr std::uint32_t InfoHeaderSize = 40;
    const auto width = static_cast<std::uint32_t>(surface.width());
    const auto height = static_cast<std::uint32_t>(surface.height());
    const std::uint32_t rowSize = (width * 24 + 31) / 32 * 4;
    const std::uint32_t imageSize = rowSize * height;
    const std::uint32_t pixelOffset = FileHeaderSize + InfoHeaderSize;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixelOffset + imageSize);
    LittleEndianWriter out(bytes);

    out.u16(0x4D42);                    // bfType "BM"
    out.u32(pixelOffset + imageSize);   // bfSize
    out.u16(0);                         // bfReserved1
    out.u16(0);                         // bfReserved2
    out.u32(pixelOffset);               // bfOffBits

    out.u32(InfoHeaderSize);            // biSize
    out.u32(width);                     // biWidth
    out.u32(height);                    // biHeight, positive: bottom-up rows
    out.u16(1);                         // biPlanes
    out.u16(24);                        // biBitCount
    out.u32(0);                         // biCompression BI_RGB
    out.u32(imageSize);                 // biSizeImage
    out.u32(0);                         // biXPelsPerMeter
    out.u32(0);                         // biYPelsPerMeter
    out.u32(0);                         // biClrUsed
    out.u32(0);                         // biClrImportant

    // Whole rows at once: the vector is sized once, zeroed, which is every
    // row's padding, and each row's pixels are written in place.
    bytes.resize(pixelOffset + imageSize);
    std::uint8_t* stored = bytes.data() + pixelOffset;
    for (int y = surface.height() - 1; y >= 0; --y, stored += rowSize) {
        const Pixel* row = surface.row(y);
        std::uint8_t* out = stored;
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            out[0] = row[x].b;
            out[1] = row[x].g;
            out[2] = row[x].r;
        }
    }
    return bytes;
}

} // namespace mlstim
