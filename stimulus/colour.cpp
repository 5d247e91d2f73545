/*
 * Builds gray colour values from levels and resolves colour values to the pixels they paint.
 */
#include "stimulus/colour.h"

#include <array>

#include "stimulus/wrap.h"

namespace mlstim {

ColourValue GrayColor(std::int32_t g)
{
    // Level 128 gives 808080 (hex); level 256 gives 01010100, which ColourToRgb paints as {0, 1,
    // 1}.
    return WrapMul(g, 0x010101);
}

Rgb ColourToRgb(ColourValue colour)
{
    static constexpr std::array<Rgb, 16> NegativeColours{{
        {255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {255, 128, 0},
        {128, 0, 128}, {0, 128, 128}, {255, 0, 255}, {128, 128, 0},
        {0, 0, 128}, {128, 0, 0}, {0, 255, 0}, {0, 255, 255},
        {255, 255, 0}, {64, 0, 128}, {0, 64, 128}, {128, 64, 0},
    }};
    const auto bits = static_cast<std::uint32_t>(colour);
    // Level -1 gives FFFEFEFF, whose low four bits pick entry 15. Large positive levels can land
    // here too: 32768 wraps to 80808000, entry 0.
    if (colour < 0)
        return NegativeColours[bits & 0x0F];
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16)};
}

} // namespace mlstim
