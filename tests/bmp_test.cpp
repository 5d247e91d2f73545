/*
 * Checks the bytes that EncodeBmp makes from a surface: the 54 header bytes, the order of rows and
 * channels, and one row of a drawn figure. Read16 and Read32 turn little-endian header fields back
 * into numbers, while pixel bytes are compared directly. Each test encodes its own surface, so the
 * tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/bmp.h"
#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {
namespace {

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The top byte is widened to unsigned first, since a byte of 128 or more shifted left by 24 as
    // an int would reach the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t Read16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8;
}

TEST(Bmp, HeadersFieldByField)
{
    // A default surface is 400 x 400, so the size is 54 + 400 * 1200 = 480054; rows of 1200 bytes
    // need no padding.
    const std::vector<std::uint8_t> bytes = EncodeBmp(Surface());
    ASSERT_EQ(bytes.size(), 480054u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    const struct {
        std::size_t offset, size;
        std::uint32_t value;
    } fields[] = {
        {2, 4, 480054}, {6, 2, 0},  {8, 2, 0}, {10, 4, 54}, {14, 4, 40},     {18, 4, 400}, {22, 4, 400},
        {26, 2, 1},     {28, 2, 24}, {30, 4, 0}, {34, 4, 480000}, {38, 4, 0}, {42, 4, 0},   {46, 4, 0}, {50, 4, 0},
    };
    for (const auto& field : fields)
        EXPECT_EQ(field.size == 4 ? Read32(bytes, field.offset) : Read16(bytes, field.offset), field.value)
            << "offset " << field.offset;
}

TEST(Bmp, RowsBottomUpInBlueGreenRed)
{
    Surface surface(5, 3); // 15 bytes a row, padded to 16
    surface.setPixel(0, 0, {1, 2, 3});
    surface.setPixel(4, 2, {7, 8, 9});
    const std::vector<std::uint8_t> bytes = EncodeBmp(surface);
    ASSERT_EQ(bytes.size(), 54u + 48u);
    EXPECT_EQ(Read32(bytes, 34), 48u);
    // The first stored row is the bottom one, y = 2; its last pixel is (4, 2).
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54 + 12, bytes.begin() + 54 + 16),
              (std::vector<std::uint8_t>{9, 8, 7, 0}));
    // The last stored row is y = 0, whose first pixel is (0, 0).
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54 + 32, bytes.begin() + 54 + 35),
              (std::vector<std::uint8_t>{3, 2, 1}));
}

TEST(Bmp, DefaultTestStimulusRow)
{
    Canvas image1;
    Canvas image2;
    DrawTestStimulus(image1, image2, {}, FigureKind::InwardOnly);
    const std::vector<std::uint8_t> bytes = EncodeBmp(image1.surface());
    // Surface row 199 is stored row 200, at 54 + 200 * 1200 = 240054.
    for (std::size_t at = 240054; at < 240054 + 1200; ++at) {
        // Columns 124 to 273 are black: 240054 + 3 * 124 = 240426 up to 240054 + 3 * 273 + 2 =
        // 240875.
        const bool line = at >= 240426 && at <= 240875;
        ASSERT_EQ(bytes[at], line ? 0 : 255) << at;
    }
}

} // namespace
} // namespace mlstim
