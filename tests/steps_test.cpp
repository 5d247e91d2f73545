/*
 * Checks the drawing steps pixel by pixel, with a new Canvas for every case. A setup step leaves a
 * pen and brush on the canvas, a drawing step then paints with whatever they are, and the whole
 * surface or chosen pixels are compared with what should show. The drawing steps take no colour of
 * their own, so a setup has to come first unless the canvas's starting pen is the one wanted.
 */
#include <gtest/gtest.h>

#include <climits>

#include "pixels.h"
#include "stimulus/steps.h"

namespace mlstim {
namespace {

using testing::PixelMap;
using testing::Row;
using testing::SurfaceIs;

// Whatever the pen left over, a clear leaves every pixel white, and the pen
// and brush as the clear sets them.
TEST(ClearSurface, LeavesEverySurfacePixelWhiteWhateverPenIsLeftOver)
{
    const struct {
        const char* name;
        PenStyle style;
        std::int32_t width;
    } leftovers[] = {
        {"clear pen", PenStyle::psClear, 1}, {"clear pen, width 0", PenStyle::psClear, 0},
        {"solid, width 1", PenStyle::psSolid, 1}, {"solid, width 9", PenStyle::psSolid, 9},
        {"solid, huge width", PenStyle::psSolid, INT_MAX},
    };
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        Canvas canvas;
        // A new canvas is already white, which the outline tests rely on, so without this fill a
        // clear that painted nothing would pass.
        canvas.SetBrushColor(0x123456);
        canvas.SetPenStyle(PenStyle::psClear);
        canvas.Rectangle(-10, -10, 500, 500); // the whole surface, edges included
        canvas.SetPenStyle(leftover.style);
        canvas.SetPenWidth(leftover.width);

        ClearSurface(canvas);
        EXPECT_TRUE(SurfaceIs(canvas.surface(), {}));
        EXPECT_EQ(canvas.pen().Color, clBlack);
        EXPECT_EQ(canvas.pen().Style, leftover.style);
        EXPECT_EQ(canvas.pen().Width, leftover.width);
        EXPECT_EQ(canvas.brushColor(), clWhite);
    }
}

TEST(BarFillSetup, ThinBarsGetAOnePixelPenInTheFillColour)
{
    // INT_MAX counts as thin together with 1, 0 and -5, while 2 and 10 do not, so the rule is not
    // a plain "width <= 1".
    const struct {
        std::int32_t width;
        bool thin;
    } cases[] = {{1, true}, {0, true}, {-5, true}, {INT_MAX, true}, {2, false}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Canvas canvas;
        // Width 7 and green are markers: a wide bar changes only the pen's style, so both must
        // still be there afterwards, while a thin bar replaces them with 1 and the fill colour.
        canvas.SetPenWidth(7);
        canvas.SetPenColor(0x00FF00);
        BarFillSetup(canvas, 0x646464, c.width);
        EXPECT_EQ(canvas.brushColor(), 0x646464);
        EXPECT_EQ(canvas.pen().Style, c.thin ? PenStyle::psSolid : PenStyle::psClear);
        EXPECT_EQ(canvas.pen().Width, c.thin ? 1 : 7);
        EXPECT_EQ(canvas.pen().Color, c.thin ? 0x646464 : 0x00FF00);
    }
}

TEST(DrawBar, CoversExactlyItsLengthAndWidth)
{
    // The origin is the first pixel painted: length 150 from x 124 ends at 124 + 150 - 1 = 273.
    // Length -5 runs to the left and still includes the origin, 124 - 5 + 1 = 120 to 124. Zero
    // length paints nothing, whatever the width.
    const Rgb gray{100, 100, 100};
    const struct {
        const char* name;
        Point origin;
        std::int32_t length, width;
        PixelMap painted;
    } cases[] = {
        {"thin", {124, 199}, 150, 1, Row(199, 124, 273, gray)},
        {"thin, negative length", {124, 199}, -5, 1, Row(199, 120, 124, gray)},
        {"thin, zero length", {124, 199}, 0, 1, {}},
        {"thick, zero length", {124, 198}, 0, 3, {}},
        {"thick", {124, 198}, 150, 3, [&] {
             // Width counts rows downwards from the origin, so width 3 at y 198 fills 198, 199 and
             // 200.
             PixelMap block = Row(198, 124, 273, gray);
             testing::Paint(block, Row(199, 124, 273, gray));
             return testing::Paint(block, Row(200, 124, 273, gray));
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        // Setup and drawing get the same width, because the setup chooses by it: a thin bar needs
        // the solid pen, a wide one has a clear pen and shows only the brush.
        BarFillSetup(canvas, GrayColor(100), c.width);
        DrawBar(canvas, c.origin, c.length, c.width);
        EXPECT_TRUE(SurfaceIs(canvas.surface(), c.painted));
    }
}

TEST(FinPenSetup, NonPositiveThicknessClearsThePen)
{
    // Both 0 and -2 clear the pen, but 0 also becomes its width, while -2 leaves the earlier 5 in
    // place.
    const struct {
        std::int32_t thickness;
        PenStyle style;
        std::int32_t width;
    } cases[] = {{3, PenStyle::psSolid, 3}, {1, PenStyle::psSolid, 1}, {0, PenStyle::psClear, 0},
                 {-2, PenStyle::psClear, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thickness);
        Canvas canvas;
        canvas.SetPenWidth(5);
        FinPenSetup(canvas, 128, c.thickness);
        EXPECT_EQ(canvas.pen().Style, c.style);
        EXPECT_EQ(canvas.pen().Width, c.width);
        EXPECT_EQ(canvas.pen().Color, 0x808080);
    }
}

TEST(DrawOutline, WidthOnePaintsTheBoundaryPixelsOfTheBar)
{
    // No setup here: a new canvas's own pen is expected to be black and one pixel wide. Both
    // corners belong to the line, so 273 is painted.
    Canvas flat;
    DrawOutline(flat, {124, 199}, {273, 199});
    EXPECT_TRUE(SurfaceIs(flat.surface(), Row(199, 124, 273, Black)));

    Canvas box;
    DrawOutline(box, {10, 20}, {13, 23});
    // Rows 20 and 23 are whole and the rows between have only x 10 and 13, which leaves the four
    // inner pixels white.
    PixelMap ring = Row(20, 10, 13, Black);
    testing::Paint(ring, Row(23, 10, 13, Black));
    for (int y = 21; y <= 22; ++y)
        testing::Paint(ring, {{{10, y}, Black}, {{13, y}, Black}});
    EXPECT_TRUE(SurfaceIs(box.surface(), ring));
}

TEST(DrawOutline, WidePenCoversTheEdgeInsideAndOutside)
{
    Canvas canvas;
    FramePenSetup(canvas, 0, 3);
    DrawOutline(canvas, {100, 100}, {200, 150});
    // A pen of width 3 is centred on the edge: the left edge at x 100 covers 99 to 101, so 98 and
    // 102 stay white. The middle of the box stays white too, as an outline has no fill.
    for (const Point p : {Point{99, 125}, Point{100, 125}, Point{101, 125}, Point{150, 99}, Point{150, 151}})
        EXPECT_EQ(canvas.surface().pixel(p.x, p.y), Black) << p.x << "," << p.y;
    for (const Point p : {Point{98, 125}, Point{102, 125}, Point{150, 125}, Point{150, 97}})
        EXPECT_EQ(canvas.surface().pixel(p.x, p.y), White) << p.x << "," << p.y;
}

} // namespace
} // namespace mlstim
