/*
 * Checks line and rectangle painting pixel by pixel, first through PaintThinLine and PaintWideLine
 * on bare surfaces, then through Canvas, which adds a pen, a brush and a current position.
 * Expected pixels are usually collected in a PixelMap and handed to SurfaceIs; pixels absent from
 * the map are expected to be white, or the colour given as third argument. Random lines are
 * checked against ReferenceLine, and clipped ones against the same line on a larger surface.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "pixels.h"
#include "stimulus/canvas.h"
#include "stimulus/raster.h"

namespace mlstim {
namespace {

using testing::PixelMap;
using testing::ReferenceLine;
using testing::Row;
using testing::SurfaceIs;

PixelMap Pixels(std::initializer_list<std::pair<int, int>> points, Rgb colour = Black)
{
    PixelMap map;
    for (const auto& p : points)
        map[p] = colour;
    return map;
}

// One line and the full set of pixels it should paint; an empty map means none, as for the
// zero-length line.
struct LineCase {
    const char* name;
    Point from;
    Point to;
    PixelMap painted;
};

// One-pixel lines: the first point painted, the last not, the nearest pixel
// at each step with ties to the smaller coordinate.
TEST(ThinLine, PaintsExactlyTheDefinedPixels)
{
    const LineCase cases[] = {
        {"rightward", {124, 199}, {128, 199}, Row(199, 124, 127, Black)},
        {"leftward", {128, 199}, {124, 199}, Row(199, 125, 128, Black)},
        {"downward", {5, 1}, {5, 4}, Pixels({{5, 1}, {5, 2}, {5, 3}})},
        {"upward", {5, 4}, {5, 1}, Pixels({{5, 4}, {5, 3}, {5, 2}})},
        {"zero length", {7, 7}, {7, 7}, {}},
        {"diagonal", {0, 0}, {3, 3}, Pixels({{0, 0}, {1, 1}, {2, 2}})},
        // Ideal rows 0, 0.5, 1, 1.5: both ties go up.
        {"ties, mostly horizontal", {0, 0}, {4, 2}, Pixels({{0, 0}, {1, 0}, {2, 1}, {3, 1}})},
        {"same ties, reversed", {4, 2}, {0, 0}, Pixels({{4, 2}, {3, 1}, {2, 1}, {1, 0}})},
        // Ideal columns 0, 0.5, 1, 1.5: both ties go left.
        {"ties, mostly vertical", {0, 0}, {2, 4}, Pixels({{0, 0}, {0, 1}, {1, 2}, {1, 3}})},
        {"ties, rising", {0, 2}, {4, 0}, Pixels({{0, 2}, {1, 1}, {2, 1}, {3, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface(10, 10);
        PaintThinLine(surface, c.from, c.to, Black);
        EXPECT_TRUE(SurfaceIs(surface, c.painted));
    }
}

// All eight octants and both directions, against the definition itself.
TEST(ThinLine, MatchesTheDefinitionInEveryOctantAndBothDirections)
{
    // The fixed seed repeats the same lines on each run with a given standard library. Coordinates
    // from -20 to 60 on a 40 x 40 surface let lines start or end outside, so clipping is exercised
    // too.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-20, 60);
    for (int trial = 0; trial < 400; ++trial) {
        const Point a{coordinate(random), coordinate(random)};
        const Point b{coordinate(random), coordinate(random)};
        SCOPED_TRACE(::testing::Message() << "(" << a.x << "," << a.y << ") to (" << b.x << "," << b.y << ")");
        Surface forward(40, 40);
        PaintThinLine(forward, a, b, Black);
        PixelMap expected;
        // ReferenceLine is given no surface size, so its points are cut to the 40 x 40 surface
        // here.
        for (const auto& [at, colour] : ReferenceLine(a.x, a.y, b.x, b.y, Black))
            if (at.first >= 0 && at.first < 40 && at.second >= 0 && at.second < 40)
                expected[at] = colour;
        ASSERT_TRUE(SurfaceIs(forward, expected));

        // Backwards: the same pixels, with the other end excluded.
        Surface backward(40, 40);
        PaintThinLine(backward, b, a, Black);
        if (a.x >= 0 && a.x < 40 && a.y >= 0 && a.y < 40)
            backward.setPixel(a.x, a.y, Black);
        if (b.x >= 0 && b.x < 40 && b.y >= 0 && b.y < 40 && !(a == b))
            forward.setPixel(b.x, b.y, Black);
        EXPECT_TRUE(forward == backward);
    }
}

// A line that starts or ends far outside the surface paints exactly the
// pixels that the same line paints on a surface large enough to hold it.
TEST(ThinLine, ClippedLineKeepsThePixelsOfTheWholeLine)
{
    const Point lines[][2] = {
        {{-900, -300}, {1300, 700}}, {{1300, 700}, {-900, -300}},
        {{150, -5000}, {230, 5000}}, {{-3001, 17}, {3001, 23}},
    };
    for (const auto& line : lines) {
        // A surface that holds the whole line and the 400 x 400 window.
        const int left = std::min({0, line[0].x, line[1].x});
        const int top = std::min({0, line[0].y, line[1].y});
        const int right = std::max({400, line[0].x + 1, line[1].x + 1});
        const int bottom = std::max({400, line[0].y + 1, line[1].y + 1});
        // Window pixel (x, y) lies at (x - left, y - top) in the big surface. The first line has
        // left = -900, top = -300, right = 1301 and bottom = 701, which gives 2201 x 1001 with the
        // window's corner at (900, 300). Right and bottom are exclusive, hence the + 1 above.
        Surface big(right - left, bottom - top);
        // Moving both ends by the same whole numbers changes neither slope nor ties, so the two
        // results can be compared pixel for pixel.
        PaintThinLine(big, {line[0].x - left, line[0].y - top}, {line[1].x - left, line[1].y - top}, Black);
        Surface clipped(400, 400);
        PaintThinLine(clipped, line[0], line[1], Black);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                ASSERT_EQ(clipped.pixel(x, y), big.pixel(x - left, y - top)) << x << "," << y;
    }
}

TEST(ThinLine, ExtremeCoordinatesDrawOnlyWhatLiesInside)
{
    Surface surface(400, 400);
    // The ends are 4294967295 apart, more than a 32-bit int can hold, so their distance needs
    // wider arithmetic. Both lie far off the surface, so columns 0 and 399 are both painted.
    PaintThinLine(surface, {INT_MIN, 199}, {INT_MAX, 199}, Black);
    EXPECT_TRUE(SurfaceIs(surface, Row(199, 0, 399, Black)));

    Surface corner(400, 400);
    PaintThinLine(corner, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, Black);
    PixelMap diagonal;
    for (int i = 0; i < 400; ++i)
        diagonal[{i, i}] = Black;
    EXPECT_TRUE(SurfaceIs(corner, diagonal));

    Surface outside(400, 400);
    PaintThinLine(outside, {INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}, Black);
    EXPECT_TRUE(SurfaceIs(outside, {}));
}

TEST(WideLine, AxisAlignedBandIsExactlyWidthThickAndCoversBothEnds)
{
    // An even width has no middle pixel row, so the test asks for the exact thickness and for row
    // 30 to lie inside the band, but not on which side the extra row falls.
    for (int width = 2; width <= 7; ++width) {
        SCOPED_TRACE(width);
        Surface surface(60, 60);
        PaintWideLine(surface, {20, 30}, {40, 30}, width, Black);
        // Start values outside the surface: if nothing is painted, the thickness comes out as -1 -
        // 60 + 1 = -60 and the check fails.
        int top = 60, bottom = -1;
        for (int y = 0; y < 60; ++y)
            if (surface.pixel(30, y) == Black) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        EXPECT_EQ(bottom - top + 1, width);
        EXPECT_LE(top, 30);
        EXPECT_GE(bottom, 30);
        // Unlike a thin line, a wide one also paints its last point.
        EXPECT_EQ(surface.pixel(20, 30), Black);
        EXPECT_EQ(surface.pixel(40, 30), Black);

        Surface vertical(60, 60);
        PaintWideLine(vertical, {30, 20}, {30, 40}, width, Black);
        int painted = 0;
        for (int x = 0; x < 60; ++x)
            painted += vertical.pixel(x, 30) == Black;
        EXPECT_EQ(painted, width);
    }
}

TEST(WideLine, ZeroLengthSegmentPaintsARoundDot)
{
    Surface surface(20, 20);
    PaintWideLine(surface, {10, 10}, {10, 10}, 5, Black);
    // The pixels within 2.5 of the centre.
    PixelMap dot;
    // Squared distances are whole numbers, so the limit 2.5 * 2.5 = 6.25 becomes <= 6: offset (2,
    // 1) gives 5 and is in, (2, 2) gives 8 and is out.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if ((x - 10) * (x - 10) + (y - 10) * (y - 10) <= 6)
                dot[{x, y}] = Black;
    EXPECT_TRUE(SurfaceIs(surface, dot));
}

TEST(WideLine, HugeWidthsAndCoordinatesStayInside)
{
    Surface all(400, 400);
    // The farthest corner is about 283 pixels from (200, 200), so the dot covers the whole
    // surface; the empty map with Black asks for black everywhere.
    PaintWideLine(all, {200, 200}, {200, 200}, INT_MAX, Black);
    EXPECT_TRUE(SurfaceIs(all, {}, Black));

    Surface far(400, 400);
    PaintWideLine(far, {INT_MIN, INT_MIN}, {INT_MIN, INT_MAX}, 1000, Black);
    EXPECT_TRUE(SurfaceIs(far, {}));

    // A band along the surface's diagonal, from far outside to far outside.
    Surface band(400, 400);
    // Both differences are 2147483647, so the band follows x = y exactly. With a half width of
    // 1.5, (200, 201) is 0.71 from the line and painted, while (200, 204) is 2.83 away and stays
    // white.
    PaintWideLine(band, {INT_MIN / 2, INT_MIN / 2}, {INT_MAX / 2, INT_MAX / 2}, 3, Black);
    EXPECT_EQ(band.pixel(0, 0), Black);
    EXPECT_EQ(band.pixel(399, 399), Black);
    EXPECT_EQ(band.pixel(200, 201), Black);
    EXPECT_EQ(band.pixel(200, 204), White);
}

TEST(Canvas, PenWidthIgnoresNegativeValuesAndKeepsZero)
{
    Canvas canvas;
    canvas.SetPenWidth(4);
    // The width must still be 4 afterwards: a negative value is dropped, neither clamped to 0 nor
    // made positive.
    canvas.SetPenWidth(-3);
    EXPECT_EQ(canvas.pen().Width, 4);
    canvas.SetPenWidth(0);
    EXPECT_EQ(canvas.pen().Width, 0);
}

TEST(Canvas, ClearPenMovesWithoutPainting)
{
    Canvas canvas;
    canvas.SetPenStyle(PenStyle::psClear);
    canvas.MoveTo(10, 10);
    canvas.LineTo(300, 300);
    // The position advances even with nothing painted, because the next LineTo starts from it.
    EXPECT_EQ(canvas.penPos(), (Point{300, 300}));
    EXPECT_TRUE(SurfaceIs(canvas.surface(), {}));
}

// A closed path of one-pixel lines paints every corner once.
TEST(Canvas, ClosedPathPaintsEveryCorner)
{
    // Each segment leaves out its last point, and the next one starts there and paints it. The
    // last segment ends on (2, 3), which the first has already painted.
    Canvas canvas(20, 20);
    canvas.MoveTo(2, 3);
    canvas.LineTo(6, 3);
    canvas.LineTo(6, 5);
    canvas.LineTo(2, 5);
    canvas.LineTo(2, 3);
    PixelMap ring = Row(3, 2, 6, Black);
    testing::Paint(ring, Row(5, 2, 6, Black));
    testing::Paint(ring, Pixels({{2, 4}, {6, 4}}));
    EXPECT_TRUE(SurfaceIs(canvas.surface(), ring));
}

TEST(Canvas, RectangleFillsAndOutlinesByThePenStyle)
{
    const Rgb gray{128, 128, 128};
    Canvas clear(20, 20);
    clear.SetBrushColor(0x808080);
    clear.SetPenStyle(PenStyle::psClear);
    // With a clear pen the fill stops one column and one row short of the exclusive right and
    // bottom edges: right = 6 fills up to column 4, not 5.
    clear.Rectangle(2, 3, 6, 6); // columns 2..4, rows 3..4
    PixelMap fill = Row(3, 2, 4, gray);
    testing::Paint(fill, Row(4, 2, 4, gray));
    EXPECT_TRUE(SurfaceIs(clear.surface(), fill));

    Canvas solid(20, 20);
    solid.SetBrushColor(0x808080);
    // With a solid pen the frame reaches right - 1 = 6 and bottom - 1 = 6, and the brush fills
    // columns 3 to 5 of rows 4 and 5 inside it.
    solid.Rectangle(2, 3, 7, 7); // ring on columns 2 and 6, rows 3 and 6
    PixelMap framed = Row(3, 2, 6, Black);
    testing::Paint(framed, Row(6, 2, 6, Black));
    for (int y = 4; y <= 5; ++y) {
        testing::Paint(framed, Pixels({{2, y}, {6, y}}));
        testing::Paint(framed, Row(y, 3, 5, gray));
    }
    EXPECT_TRUE(SurfaceIs(solid.surface(), framed));
}

} // namespace
} // namespace mlstim
