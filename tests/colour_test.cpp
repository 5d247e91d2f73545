#include <gtest/gtest.h>

#include "stimulus/colour.h"

namespace mlstim {
namespace {

TEST(GrayColor, MultipliesWithoutClamping)
{
    EXPECT_EQ(GrayColor(0), clBlack);
    EXPECT_EQ(GrayColor(255), clWhite);
    EXPECT_EQ(GrayColor(128), 0x808080);
    EXPECT_EQ(GrayColor(256), 256 * 65793);
    EXPECT_EQ(GrayColor(-1), -65793);
    EXPECT_EQ(GrayColor(40000), static_cast<std::int32_t>(40000u * 65793u)); // wraps negative
}

TEST(ColourToRgb, MapsEveryColourValueToAPixel)
{
    EXPECT_EQ(ColourToRgb(0x0000FF), (Rgb{255, 0, 0}));
    EXPECT_EQ(ColourToRgb(0x804020), (Rgb{0x20, 0x40, 0x80}));
    EXPECT_EQ(ColourToRgb(clNone), White);
    EXPECT_EQ(ColourToRgb(GrayColor(256)), (Rgb{0, 1, 1})); // 01010100: its low 24 bits
    EXPECT_EQ(ColourToRgb(GrayColor(257)), (Rgb{1, 2, 2})); // 01020201

    // Negative values: the same low byte, the same fixed colour, never a gray.
    EXPECT_EQ(ColourToRgb(GrayColor(-1)), ColourToRgb(-1));
    for (std::int32_t level = -300; level < 0; ++level) {
        const Rgb pixel = ColourToRgb(GrayColor(level));
        EXPECT_FALSE(pixel.r == pixel.g && pixel.g == pixel.b) << level;
    }
}

} // namespace
} // namespace mlstim
