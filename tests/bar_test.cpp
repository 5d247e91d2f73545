/*
 * Checks LayOutBar, which places a bar of a given length and width around coordinate 200, by
 * comparing its inclusive edges with fixed values.
 */
#include <gtest/gtest.h>

#include <climits>

#include "stimulus/bar.h"

namespace mlstim {
namespace {

TEST(LayOutBar, HalvesRoundToEvenSoTheBarGrowsTwiceAtEachEnd)
{
    // The values fit half = (length + 1) / 2 with ties to even, left = 200 - half and right = left
    // + length - 1: length 150 gives 75.5, so 76, then 124 and 273.
    const struct {
        std::int32_t length, left, right;
    } cases[] = {{149, 125, 273}, {150, 124, 273}, {151, 124, 274}, {152, 124, 275}, {153, 123, 275},
                 {0, 200, 199},   {500, -50, 449}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const CentredBar bar = LayOutBar(c.length, 1);
        EXPECT_EQ(bar.BarLeft, c.left);
        EXPECT_EQ(bar.BarRight, c.right);
    }
}

TEST(LayOutBar, RowsFollowTheWidth)
{
    const struct {
        std::int32_t width, top, bottom;
    } cases[] = {{1, 199, 199}, {0, 200, 199}, {2, 198, 199}, {3, 198, 200}, {-1, 200, 198}, {10, 194, 203}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const CentredBar bar = LayOutBar(150, c.width);
        EXPECT_EQ(bar.BarTop, c.top);
        EXPECT_EQ(bar.BarBottom, c.bottom);
    }
}

TEST(LayOutBar, LargeValuesWrapAt32Bits)
{
    // INT_MAX + 1 wraps to INT_MIN, whose half is -1073741824.
    const CentredBar bar = LayOutBar(INT_MAX, INT_MAX);
    EXPECT_EQ(bar.HalfLength, -1073741824);
    EXPECT_EQ(bar.BarLeft, 200 + 1073741824);
    EXPECT_EQ(bar.BarRight, static_cast<std::int32_t>(200u + 1073741824u + 2147483647u - 1u));
    EXPECT_EQ(bar.HalfWidth, -1073741824);
}

} // namespace
} // namespace mlstim
