#include "stimulus/surface.h"

#include <algorithm>
#include <cstring>

namespace mlstim {

Surface::Surface(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_pixels(std::make_unique_for_overwrite<Rgb[]>(pixelCount()))
{
    fillClipped(bounds(), White);
}

Surface::Surface(const Surface& other)
    : m_width(other.m_width)
    , m_height(other.m_height)
    , m_pixels(std::make_unique_for_overwrite<Rgb[]>(pixelCount()))
    , m_is24Bit(other.m_is24Bit)
{
    std::memcpy(static_cast<void*>(m_pixels.get()), other.m_pixels.get(), pixelCount() * sizeof(Rgb));
}

Surface& Surface::operator=(const Surface& other)
{
    if (this != &other)
        *this = Surface(other);
    return *this;
}

bool operator==(const Surface& a, const Surface& b)
{
    return a.m_width == b.m_width && a.m_height == b.m_height && a.m_is24Bit == b.m_is24Bit
           && std::memcmp(a.m_pixels.get(), b.m_pixels.get(), a.pixelCount() * sizeof(Rgb)) == 0;
}

void Surface::fillClipped(const Box& box, Rgb colour)
{
    if (box.isEmpty())
        return;
    const auto left = static_cast<int>(box.left);
    const auto top = static_cast<int>(box.top);
    const auto rows = static_cast<std::size_t>(box.bottom - box.top);
    const auto count = static_cast<std::size_t>(box.right - box.left);
    const bool gray = colour.r == colour.g && colour.g == colour.b;
    Rgb* start = &m_pixels[index(left, top)];

    // Full-width rows are one contiguous run; a gray is one byte repeated.
    if (count == static_cast<std::size_t>(m_width)) {
        if (gray)
            std::memset(static_cast<void*>(start), colour.r, rows * count * sizeof(Rgb));
        else
            std::fill_n(start, rows * count, colour);
        return;
    }
    const auto stride = static_cast<std::size_t>(m_width);
    if (count == 1) {
        for (std::size_t row = 0; row < rows; ++row)
            start[row * stride] = colour;
        return;
    }
    for (std::size_t row = 0; row < rows; ++row) {
        Rgb* span = start + row * stride;
        if (gray)
            std::memset(static_cast<void*>(span), colour.r, count * sizeof(Rgb));
        else
            std::fill_n(span, count, colour);
    }
}

} // namespace mlstim
