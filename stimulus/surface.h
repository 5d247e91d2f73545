#pragma once

#include <cstddef>
#include <memory>

#include "stimulus/colour.h"
#include "stimulus/geometry.h"

namespace mlstim {

// A stimulus surface: width x height pixels of 24-bit colour, row by row
// from the top, white when made.
class Surface {
public:
    static constexpr int StimulusSize = 400;

    explicit Surface(int width = StimulusSize, int height = StimulusSize);
    Surface(const Surface& other);
    Surface& operator=(const Surface& other);
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    Box bounds() const { return {0, 0, m_width, m_height}; }

    Rgb pixel(int x, int y) const { return m_pixels[index(x, y)]; }
    void setPixel(int x, int y, Rgb colour) { m_pixels[index(x, y)] = colour; }
    const Rgb* row(int y) const { return &m_pixels[index(0, y)]; }

    // Paints a box that the caller has already clipped to bounds().
    void fillClipped(const Box& box, Rgb colour);

    // Whether the surface has been through the 24-bit conversion that ends
    // every completed drawing. The pixels are held in 24 bits from the start,
    // so the conversion changes no pixel.
    bool is24Bit() const { return m_is24Bit; }
    void convertTo24Bit() { m_is24Bit = true; }

    friend bool operator==(const Surface& a, const Surface& b);

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }

    std::size_t pixelCount() const { return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height); }

    int m_width;
    int m_height;
    // Left uninitialised by allocation: the constructor paints every pixel.
    std::unique_ptr<Rgb[]> m_pixels;
    bool m_is24Bit = false;
};

static_assert(sizeof(Rgb) == 3, "a surface row is a packed run of 3-byte pixels");

} // namespace mlstim
