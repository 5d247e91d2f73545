#include <gtest/gtest.h>

#include <utility>

#include "stimulus/surface.h"

namespace mlstim {
namespace {

TEST(Surface, MovedFromSurfaceIsEmptyAndStillComparesAndCopies)
{
    Surface source;
    source.setPixel(399, 399, Black);
    const Surface expected = source;

    Surface moved = std::move(source);
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(source.width(), 0); // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_EQ(source.height(), 0);
    EXPECT_EQ(source, Surface(0, 0));
    EXPECT_NE(source, expected);
    const Surface copy = source;
    EXPECT_EQ(copy, source);

    Surface assigned(3, 3);
    assigned = std::move(moved);
    EXPECT_EQ(assigned, expected);
    EXPECT_EQ(moved, Surface(0, 0));
    moved = expected; // a moved-from surface takes a new value
    EXPECT_EQ(moved, expected);
}

TEST(Surface, NegativeSizeMakesAnEmptySurface)
{
    for (const auto& [width, height] : {std::pair{-1, 400}, {400, -1}, {-2147483647 - 1, -5}, {0, 7}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const Surface surface(width, height);
        EXPECT_EQ(surface.width() * surface.height(), 0);
        EXPECT_GE(surface.width(), 0);
        EXPECT_GE(surface.height(), 0);
        EXPECT_TRUE(surface.bounds().isEmpty());
    }
}

// A pixel past a row's end lies inside the buffer, where no memory checker
// sees it: debug builds (the sanitizer build is one) assert every access.
TEST(SurfaceDeathTest, AccessOutsideTheSurfaceAssertsInDebugBuilds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are debug-only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Surface surface(400, 400);
    EXPECT_DEATH(surface.setPixel(400, 0, Black), "pixel outside the surface");
    EXPECT_DEATH(surface.setPixel(-1, 5, Black), "pixel outside the surface");
    EXPECT_DEATH(surface.setPixel(0, 400, Black), "pixel outside the surface");
    EXPECT_DEATH(static_cast<void>(surface.pixel(0, -1)), "pixel outside the surface");
    EXPECT_DEATH(static_cast<void>(surface.row(400)), "row outside the surface");
    EXPECT_DEATH(surface.fillClipped({390, 0, 401, 1}, Black), "box not clipped");
    EXPECT_DEATH(surface.fillClipped({-1, 0, 5, 1}, Black), "box not clipped");
    EXPECT_DEATH(surface.fillClipped({0, 399, 5, 401}, Black), "box not clipped");
    surface.fillClipped({0, 0, 400, 400}, Black); // the whole surface is inside
    surface.fillClipped({500, 0, 400, 1}, Black); // an empty box paints nothing anywhere
    EXPECT_EQ(surface.pixel(399, 399), Black);
#endif
}

} // namespace
} // namespace mlstim
