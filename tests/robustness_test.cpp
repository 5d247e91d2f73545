#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/parameters.h"

namespace mlstim {
namespace {

// The pixels a drawing call changed, each checked against the colours it
// may paint; the first few offenders are reported.
void ExpectOnlyPainted(const Surface& before, const Surface& after, std::initializer_list<Rgb> allowed,
                       const char* what)
{
    int wrong = 0;
    for (int y = 0; y < after.height() && wrong < 5; ++y) {
        for (int x = 0; x < after.width() && wrong < 5; ++x) {
            const Rgb now = after.pixel(x, y);
            if (now == before.pixel(x, y) || std::find(allowed.begin(), allowed.end(), now) != allowed.end())
                continue;
            ++wrong;
            ADD_FAILURE() << what << " painted " << int(now.r) << "," << int(now.g) << "," << int(now.b) << " at "
                          << x << "," << y;
        }
    }
}

// Extreme and random 32-bit values through every figure and straight through
// the canvas, with the sanitizers watching the buffer. Whatever the values:
// a figure's drawing does not depend on what the canvases held or how their
// pens were set before (fresh canvases give the same surfaces); a line
// paints only its pen's colour, nothing with a clear pen, and leaves the pen
// at its end; a rectangle paints only its pen's and brush's colours.
TEST(Robustness, ExtremeAndRandomValuesDrawSafely)
{
    std::mt19937 random(2024);
    const std::int32_t extremes[] = {INT_MIN, INT_MIN + 1, -1073741824, -65536, -401, -1, 0, 1, 2, 399, 400,
                                     65535, 1073741824, INT_MAX - 1, INT_MAX};
    std::uniform_int_distribution<std::size_t> pickExtreme(0, std::size(extremes) - 1);
    std::uniform_int_distribution<std::int32_t> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<std::int32_t> near(-1000, 1400);
    auto value = [&]() -> std::int32_t {
        switch (random() % 3) {
        case 0: return extremes[pickExtreme(random)];
        case 1: return any(random);
        default: return near(random);
        }
    };

    Canvas image1;
    Canvas image2;
    for (int trial = 0; trial < 300; ++trial) {
        FieldTexts fields;
        for (const Parameter& parameter : Parameters)
            fields.*parameter.text = std::to_string(value());
        // Wide pens are the slow path: keep most of them, but not all, huge.
        if (trial % 2 == 0) {
            fields.frameThickness = std::to_string(near(random));
            fields.finThickness = std::to_string(near(random));
        }
        const std::int32_t kind = static_cast<std::int32_t>(random() % 5) - 1;
        SCOPED_TRACE(::testing::Message() << "figure trial " << trial << ", kind " << kind);
        DrawTestStimulus(image1, image2, fields, kind);
        ASSERT_EQ(image1.surface().width(), Surface::StimulusSize);
        ASSERT_EQ(image1.surface().height(), Surface::StimulusSize);
        ASSERT_TRUE(image1.surface().is24Bit());
        if (trial % 3 == 0) {
            Canvas fresh1, fresh2;
            DrawTestStimulus(fresh1, fresh2, fields, kind);
            ASSERT_TRUE(fresh1.surface() == image1.surface());
            ASSERT_TRUE(fresh2.surface() == image2.surface());
        }
    }

    for (int trial = 0; trial < 2000; ++trial) {
        SCOPED_TRACE(::testing::Message() << "canvas trial " << trial);
        const std::int32_t width = trial % 4 == 0 ? value() : near(random) % 12;
        const std::int32_t widthBefore = image1.pen().Width;
        image1.SetPenWidth(width);
        ASSERT_EQ(image1.pen().Width, width < 0 ? widthBefore : width);
        const bool clear = trial % 7 == 0;
        image1.SetPenStyle(clear ? PenStyle::psClear : PenStyle::psSolid);
        image1.SetPenColor(value());
        image1.SetBrushColor(value());
        const Rgb pen = ColourToRgb(image1.pen().Color), brush = ColourToRgb(image1.brushColor());
        // Comparing whole surfaces costs more than drawing: every tenth call.
        const bool check = trial % 10 == 0;
        image1.MoveTo(value(), value());
        const Surface beforeLine = check ? image1.surface() : Surface(0, 0);
        const Point end{value(), value()};
        image1.LineTo(end.x, end.y);
        ASSERT_EQ(image1.penPos(), end);
        if (check) {
            if (clear)
                EXPECT_TRUE(image1.surface() == beforeLine) << "a clear pen painted a line";
            else
                ExpectOnlyPainted(beforeLine, image1.surface(), {pen}, "a line");
        }
        const Surface beforeBox = check ? image1.surface() : Surface(0, 0);
        image1.Rectangle(value(), value(), value(), value());
        if (check) {
            if (clear)
                ExpectOnlyPainted(beforeBox, image1.surface(), {brush}, "a rectangle with a clear pen");
            else
                ExpectOnlyPainted(beforeBox, image1.surface(), {pen, brush}, "a rectangle");
        }
    }
}

// Invariants that hold for every input. Drawing is a function of the
// fields: the same fields on fresh canvases, or drawn again over the same
// canvases, give the same surfaces. And nothing is painted beyond the
// figure's reach: from the centre, the main line (twice over for the
// Brentano figure), the fins and the stacked pair's gap, plus the thickest
// pen. Values stay small enough that the reach is inside the surface.
TEST(Robustness, DrawingIsRepeatableAndStaysWithinTheFiguresReach)
{
    std::mt19937 random(77);
    auto in = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int trial = 0; trial < 200; ++trial) {
        const int mainLength = in(-60, 60), mainWidth = in(-10, 10), finLength = in(-40, 40), gap = in(-60, 60);
        const int frameThickness = in(-3, 8), finThickness = in(-3, 8), finAngle = in(-400, 400);
        const int compLength = in(-60, 60), compWidth = in(-10, 10);
        FieldTexts fields;
        fields.mainLength = std::to_string(mainLength);
        fields.mainWidth = std::to_string(mainWidth);
        fields.frameGray = std::to_string(in(0, 254));
        fields.fillGray = std::to_string(in(0, 254));
        fields.frameThickness = std::to_string(frameThickness);
        fields.finThickness = std::to_string(finThickness);
        fields.finGray = std::to_string(in(0, 254));
        fields.finLength = std::to_string(finLength);
        fields.finAngle = std::to_string(finAngle);
        fields.pairGap = std::to_string(gap);
        fields.compLength = std::to_string(compLength);
        fields.compWidth = std::to_string(compWidth);
        const std::int32_t kind = in(-1, 4);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", kind " << kind);

        Canvas first1, first2, again1, again2;
        DrawTestStimulus(first1, first2, fields, kind);
        DrawTestStimulus(again1, again2, fields, kind);
        ASSERT_TRUE(first1.surface() == again1.surface());
        ASSERT_TRUE(first2.surface() == again2.surface());
        DrawTestStimulus(again1, again2, fields, kind);
        ASSERT_TRUE(first1.surface() == again1.surface());
        ASSERT_TRUE(first2.surface() == again2.surface());

        const std::int64_t pen = std::max({std::abs(frameThickness), std::abs(finThickness), 1});
        const std::int64_t reachX = 2 * std::abs(mainLength) + 2 * std::abs(finLength) + pen + 4;
        const std::int64_t reachY = std::abs(mainWidth) + std::abs(finLength) + std::abs(gap) + pen + 4;
        const std::int64_t compReachX = std::abs(compLength) + pen + 4;
        const std::int64_t compReachY = std::abs(compWidth) + pen + 4;
        for (int y = 0; y < Surface::StimulusSize; ++y) {
            for (int x = 0; x < Surface::StimulusSize; ++x) {
                const std::int64_t fromX = std::abs(x - 200), fromY = std::abs(y - 200);
                if (fromX > reachX || fromY > reachY) {
                    ASSERT_EQ(first1.surface().pixel(x, y), White) << "test stimulus at " << x << "," << y;
                }
                if (fromX > compReachX || fromY > compReachY) {
                    ASSERT_EQ(first2.surface().pixel(x, y), White) << "comparison at " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
} // namespace mlstim
