#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "stimulus/colour.h"
#include "stimulus/geometry.h"

namespace mlstim {

// One pixel as a surface holds it: the 24-bit colour and a fourth byte that
// is always 255. Four bytes red, green, blue, 255 are the layout of a browser
// canvas's ImageData and of Qt's RGBX8888, so both show a surface's memory as
// it lies, without a conversion per pixel.
struct Pixel {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    std::uint8_t opaque;

    static constexpr Pixel Of(Rgb colour) { return {colour.r, colour.g, colour.b, 255}; }
    constexpr Rgb rgb() const { return {r, g, b}; }
};

static_assert(sizeof(Pixel) == 4, "a surface row is a packed run of 4-byte pixels");

// A stimulus surface: width x height pixels of 24-bit colour, row by row
// from the top, white when made. A negative width or height makes an empty
// surface, as does moving a surface away.
//
// Pixel access is unchecked in release builds, as the raster routines clip
// before they touch a pixel; debug builds assert every coordinate, since a
// pixel written past a row's end lands inside the buffer where no memory
// checker sees it.
class Surface {
public:
    static constexpr int StimulusSize = 400;

    explicit Surface(int width = StimulusSize, int height = StimulusSize);
    Surface(const Surface& other);
    Surface& operator=(const Surface& other);
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;

    int width() const { return m_width; }
    int height() const { return m_height; }
    Box bounds() const { return {0, 0, m_width, m_height}; }

    Rgb pixel(int x, int y) const { return m_pixels[checkedIndex(x, y)].rgb(); }
    void setPixel(int x, int y, Rgb colour) { m_pixels[checkedIndex(x, y)] = Pixel::Of(colour); }
    const Pixel* row(int y) const
    {
        assert(y >= 0 && y < m_height && "row outside the surface");
        return m_pixels.get() + index(0, y);
    }

    // Paints a box that the caller has already clipped to bounds() (asserted
    // in debug builds).
    void fillClipped(const Box& box, Rgb colour);

    // Whether the surface has been through the 24-bit conversion that ends
    // every completed drawing. The pixels are held in 24 bits from the start,
    // so the conversion changes no pixel.
    bool is24Bit() const { return m_is24Bit; }
    void convertTo24Bit() { m_is24Bit = true; }

    friend bool operator==(const Surface& a, const Surface& b);

private:
    std::size_t checkedIndex(int x, int y) const
    {
        assert(x >= 0 && x < m_width && y >= 0 && y < m_height && "pixel outside the surface");
        return index(x, y);
    }
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }

    std::size_t pixelCount() const { return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height); }

    int m_width;
    int m_height;
    // Left uninitialised by allocation: the constructor paints every pixel.
    std::unique_ptr<Pixel[]> m_pixels;
    bool m_is24Bit = false;
};

} // namespace mlstim
