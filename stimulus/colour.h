#pragma once

#include <cstdint>

namespace mlstim {

// A colour value: 0..FFFFFF is RGB with red in the lowest byte. Other values
// reach the pen and brush too (gray levels outside 0..255); ColourToRgb says
// what they paint.
using ColourValue = std::int32_t;

inline constexpr ColourValue clBlack = 0x000000;
inline constexpr ColourValue clWhite = 0xFFFFFF;
inline constexpr ColourValue clNone = 0x1FFFFFFF;

// One pixel of a 24-bit surface.
struct Rgb {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;

    friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb White{255, 255, 255};
inline constexpr Rgb Black{0, 0, 0};

// The gray of level g is g * 010101 (hex), a wrapping product: no clamping.
ColourValue GrayColor(std::int32_t g);

// The pixel a colour value paints. A value above FFFFFF paints its low 24
// bits, so clNone paints white. A negative value names no RGB colour; it picks
// one of sixteen fixed colours by its lowest byte modulo 16: saturated
// hues, so that a negative gray level can never pass for a gray on screen.
Rgb ColourToRgb(ColourValue colour);

} // namespace mlstim
