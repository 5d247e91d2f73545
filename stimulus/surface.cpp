/*
 * Owns a surface's pixel buffer: allocation, copying, moving, comparison and box filling. Width
 * and height are kept in step with the buffer, so a moved-from surface drops to 0 x 0 as it gives
 * up its pointer, and copying and comparing test the pixel count before they touch memory. Filling
 * relies on the caller to have clipped the box.
 */
#include "stimulus/surface.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mlstim {

Surface::Surface(int width, int height)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_pixels(std::unique_ptr<Pixel[]>(new Pixel[pixelCount()]))
{
    fillClipped(bounds(), White);
}

Surface::Surface(const Surface& other)
    : m_width(other.m_width)
    , m_height(other.m_height)
    , m_pixels(std::unique_ptr<Pixel[]>(new Pixel[pixelCount()]))
    , m_is24Bit(other.m_is24Bit)
{
    // memcpy() takes no null pointer, even for no bytes.
    if (pixelCount() > 0)
        std::memcpy(static_cast<void*>(m_pixels.get()), other.m_pixels.get(), pixelCount() * sizeof(Pixel));
}

// The copy is built in full before the move assignment takes it over, so a failed allocation
// leaves this surface unchanged.
Surface& Surface::operator=(const Surface& other)
{
    if (this != &other)
        *this = Surface(other);
    return *this;
}

Surface::Surface(Surface&& other) noexcept
    : m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
    , m_pixels(std::move(other.m_pixels))
    , m_is24Bit(std::exchange(other.m_is24Bit, false))
{
}

Surface& Surface::operator=(Surface&& other) noexcept
{
    if (this != &other) {
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_pixels = std::move(other.m_pixels);
        m_is24Bit = std::exchange(other.m_is24Bit, false);
    }
    return *this;
}

bool operator==(const Surface& a, const Surface& b)
{
    if (a.m_width != b.m_width || a.m_height != b.m_height || a.m_is24Bit != b.m_is24Bit)
        return false;
    // The sizes are equal by now, so a's count serves for both. Pixel has no padding, so comparing
    // bytes compares colours.
    return a.pixelCount() == 0
           || std::memcmp(a.m_pixels.get(), b.m_pixels.get(), a.pixelCount() * sizeof(Pixel)) == 0;
}

void Surface::fillClipped(const Box& box, Rgb colour)
{
    // An empty box must leave before a start pixel is looked up: an empty surface has none.
    if (box.isEmpty())
        return;
    assert(box.left >= 0 && box.top >= 0 && box.right <= m_width && box.bottom <= m_height
           && "box not clipped to the surface");
    const auto left = static_cast<int>(box.left);
    const auto top = static_cast<int>(box.top);
    const auto rows = static_cast<std::size_t>(box.bottom - box.top);
    const auto count = static_cast<std::size_t>(box.right - box.left);
    const Pixel pixel = Pixel::Of(colour);
    // The right and bottom edges are exclusive: on a surface 400 wide the box {10, 20, 13, 22}
    // starts at index 8010 and fills 3 pixels there and 3 at 8410.
    Pixel* start = &m_pixels[index(left, top)];
    const auto fill = [&](Pixel* span, std::size_t length) {
        // White, which every surface starts as, is one byte repeated: memset's
        // wide stores make it several times faster than a pixel at a time.
        if (colour == White)
            std::memset(static_cast<void*>(span), 255, length * sizeof(Pixel));
        else
            std::fill_n(span, length, pixel);
    };

    // Full-width rows are one contiguous run.
    if (count == static_cast<std::size_t>(m_width)) {
        // A new 400 x 400 surface is painted here, as one run of 160000 pixels.
        fill(start, rows * count);
        return;
    }
    const auto stride = static_cast<std::size_t>(m_width);
    for (std::size_t row = 0; row < rows; ++row)
        fill(start + row * stride, count);
}

} // namespace mlstim
