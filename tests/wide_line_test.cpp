// Wide lines and rectangles against the rule itself, pixel by pixel: a pixel
// is painted exactly when its centre lies within w / 2 of the segment, an
// even-width band centred half a pixel up and to the left.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "pixels.h"
#include "stimulus/canvas.h"
#include "stimulus/raster.h"

namespace mlstim {
namespace {

using testing::PixelMap;
using testing::SurfaceIs;

using Int = __int128;
using UInt = unsigned __int128;

// a * b <= c * d for values below 2^128, compared in 256 bits: the helper
// has to be exact for coordinates near the 32-bit limits, where the squares
// of the distances need up to 140 bits.
bool ProductAtMost(UInt a, UInt b, UInt c, UInt d)
{
    const auto wide = [](UInt x, UInt y) {
        const UInt mask = ~std::uint64_t{0};
        const UInt x0 = x & mask, x1 = x >> 64, y0 = y & mask, y1 = y >> 64;
        const UInt low = x0 * y0, mid1 = x0 * y1, mid2 = x1 * y0;
        const UInt carry = ((low >> 64) + (mid1 & mask) + (mid2 & mask)) >> 64;
        return std::pair<UInt, UInt>{x1 * y1 + (mid1 >> 64) + (mid2 >> 64) + carry,
                                     low + (mid1 << 64) + (mid2 << 64)};
    };
    return wide(a, b) <= wide(c, d);
}

UInt Magnitude(Int v)
{
    return v < 0 ? static_cast<UInt>(-v) : static_cast<UInt>(v);
}

// Whether pixel (x, y)'s centre lies within width / 2 of the segment, worked
// out in doubled coordinates where every point involved is an integer.
bool WithinBand(Point from, Point to, std::int32_t width, int x, int y)
{
    const Int shift = width % 2 == 0 ? 1 : 0;
    const Int ax = 2 * Int{from.x} - shift, ay = 2 * Int{from.y} - shift;
    const Int bx = 2 * Int{to.x} - shift, by = 2 * Int{to.y} - shift;
    const Int px = 2 * Int{x}, py = 2 * Int{y};
    const UInt radius = static_cast<UInt>(width);
    const Int dx = bx - ax, dy = by - ay;
    const Int along = (px - ax) * dx + (py - ay) * dy;
    const Int lengthSquared = dx * dx + dy * dy;
    const auto nearPoint = [&](Int cx, Int cy) {
        const UInt distanceSquared = Magnitude(px - cx) * Magnitude(px - cx) + Magnitude(py - cy) * Magnitude(py - cy);
        return distanceSquared <= radius * radius;
    };
    if (along <= 0)
        return nearPoint(ax, ay);
    if (along >= lengthSquared)
        return nearPoint(bx, by);
    const UInt cross = Magnitude((px - ax) * dy - (py - ay) * dx);
    return ProductAtMost(cross, cross, radius * radius, static_cast<UInt>(lengthSquared));
}

PixelMap ReferenceBand(Point from, Point to, std::int32_t width, int size, Rgb colour)
{
    PixelMap map;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (WithinBand(from, to, width, x, y))
                map[{x, y}] = colour;
    return map;
}

// Slanted bands in every direction: a band measured with another length
// (a taxicab |dx| + |dy| makes slanted bands about 40 % too thick) or with
// the even-width shift the wrong way differs somewhere along its edges.
TEST(WideLine, MatchesTheBandRuleForEveryWidthAndDirection)
{
    std::mt19937 random(12);
    std::uniform_int_distribution<int> coordinate(-15, 55);
    for (int trial = 0; trial < 330; ++trial) {
        const std::int32_t width = 2 + trial % 11;
        const Point a{coordinate(random), coordinate(random)};
        const Point b = trial % 10 == 0 ? a : Point{coordinate(random), coordinate(random)};
        SCOPED_TRACE(::testing::Message() << "width " << width << " from (" << a.x << "," << a.y << ") to ("
                                          << b.x << "," << b.y << ")");
        Canvas canvas(40, 40);
        canvas.SetPenWidth(width);
        canvas.MoveTo(a.x, a.y);
        canvas.LineTo(b.x, b.y);
        ASSERT_TRUE(SurfaceIs(canvas.surface(), ReferenceBand(a, b, width, 40, Black)));
    }
}

// End points and widths at the limits of 32 bits, where a square of a
// distance needs more than 64 bits and a float would misjudge the edge.
TEST(WideLine, MatchesTheBandRuleAtTheLimitsOfTheCoordinates)
{
    const struct {
        Point from, to;
        std::int32_t width;
    } cases[] = {
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, 12},
        {{INT_MIN, 17}, {INT_MAX, 23}, 7},
        {{INT_MAX, -5}, {INT_MIN, 44}, 6},
        {{-1000000007, INT_MIN}, {1000000009, INT_MAX}, 9},
        {{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN + 40}, 4},
        {{20, 20}, {INT_MAX, 21}, 2},
        {{-60, 30}, {30, 30}, 101},
        {{INT_MIN, 30}, {INT_MIN, 30}, INT_MAX},
        {{-1073741824, 15}, {-1073741824, 15}, INT_MAX},
        {{-1073741799, 15}, {-1073741799, 15}, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " from (" << c.from.x << "," << c.from.y
                                          << ") to (" << c.to.x << "," << c.to.y << ")");
        Surface surface(48, 48);
        PaintWideLine(surface, c.from, c.to, c.width, Black);
        EXPECT_TRUE(SurfaceIs(surface, ReferenceBand(c.from, c.to, c.width, 48, Black)));
    }
}

// A rectangle: the pen's band along the outermost pixels where the pen is
// solid (one pixel wide for widths 0 and 1), the brush inside it; with a
// clear pen the brush alone, one pixel short on the right and at the bottom.
PixelMap ReferenceRectangle(int x1, int y1, int x2, int y2, std::int32_t width, bool solid, Rgb pen, Rgb brush,
                            int size)
{
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const std::vector<Point> corners = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
    PixelMap map;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (!solid) {
                if (x >= left && x <= right - 2 && y >= top && y <= bottom - 2)
                    map[{x, y}] = brush;
                continue;
            }
            bool onEdge = false;
            if (width <= 1) {
                onEdge = x >= left && x <= right - 1 && y >= top && y <= bottom - 1
                    && (x == left || x == right - 1 || y == top || y == bottom - 1);
            } else {
                for (int i = 0; i < 4 && !onEdge; ++i)
                    onEdge = WithinBand(corners[i], corners[(i + 1) % 4], width, x, y);
            }
            if (onEdge)
                map[{x, y}] = pen;
            else if (x > left && x < right - 1 && y > top && y < bottom - 1)
                map[{x, y}] = brush;
        }
    }
    return map;
}

TEST(WideLine, RectangleMatchesTheRuleWithEitherPen)
{
    const Rgb gray{128, 128, 128};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> coordinate(-8, 48);
    for (int trial = 0; trial < 240; ++trial) {
        const std::int32_t width = trial % 13; // 0 and 1 take the one-pixel edge
        const bool solid = trial % 4 != 3;
        const int x1 = coordinate(random), y1 = coordinate(random), x2 = coordinate(random), y2 = coordinate(random);
        SCOPED_TRACE(::testing::Message() << (solid ? "solid" : "clear") << " pen, width " << width << ", (" << x1
                                          << "," << y1 << ") to (" << x2 << "," << y2 << ")");
        Canvas canvas(40, 40);
        canvas.SetBrushColor(0x808080);
        canvas.SetPenWidth(width);
        if (!solid)
            canvas.SetPenStyle(PenStyle::psClear);
        canvas.Rectangle(x1, y1, x2, y2);
        ASSERT_TRUE(SurfaceIs(canvas.surface(), ReferenceRectangle(x1, y1, x2, y2, width, solid, Black, gray, 40)));
    }
}

} // namespace
} // namespace mlstim
