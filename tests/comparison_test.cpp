/*
 * Checks the comparison figure that DrawComparison paints from text fields, and that it agrees
 * with the bar DrawTestStimulus paints. A length or width that is not an integer counts as 0,
 * whereas a bad gray or frame thickness throws EConvertError and leaves the surface white.
 * Expected pixels are built from Row and compared by SurfaceIs.
 */
#include <gtest/gtest.h>

#include "pixels.h"
#include "stimulus/comparison.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {
namespace {

using testing::PixelMap;
using testing::Row;
using testing::SurfaceIs;

FieldTexts Spins(const char* length, const char* width)
{
    FieldTexts fields;
    fields.compLength = length;
    fields.compWidth = width;
    return fields;
}

TEST(Comparison, BarAndOutlineFollowTheSpinFields)
{
    const Rgb fill{100, 100, 100};
    auto block = [&](int top, int bottom, int left, int right, Rgb colour) {
        PixelMap map;
        for (int y = top; y <= bottom; ++y)
            testing::Paint(map, Row(y, left, right, colour));
        return map;
    };
    // A zero length or width is laid out with edges 200 and 199, and the outline still covers
    // both, so a zero size paints two pixels across. Length 500 runs from -50 to 449, so the
    // surface cuts off both ends.
    const struct {
        const char* name;
        FieldTexts fields;
        PixelMap painted;
    } cases[] = {
        {"defaults", Spins("150", "1"), Row(199, 124, 273, Black)},
        {"length 153", Spins("153", "1"), Row(199, 123, 275, Black)},
        {"width 0 outlines two rows", Spins("150", "0"), block(199, 200, 124, 273, Black)},
        {"not an integer reads as 0", Spins("abc", "1.5"), block(199, 200, 199, 200, Black)},
        {"empty length", Spins("", "1"), {{{199, 199}, Black}, {{200, 199}, Black}}},
        {"length 500 is clipped", Spins("500", "1"), Row(199, 0, 399, Black)},
        {"thick, no frame", [] {
             FieldTexts f = Spins("150", "10");
             f.fillGray = "100";
             f.frameThickness = "0";
             return f;
         }(),
         block(194, 203, 124, 273, fill)},
        {"width 2, no frame", [] {
             FieldTexts f = Spins("150", "2");
             f.fillGray = "100";
             f.frameThickness = "-1";
             return f;
         }(),
         block(198, 199, 124, 273, fill)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas image2;
        DrawComparison(image2, c.fields);
        EXPECT_TRUE(SurfaceIs(image2.surface(), c.painted));
        EXPECT_TRUE(image2.surface().is24Bit());
    }
}

TEST(Comparison, BadSharedFieldLeavesTheSurfaceWhite)
{
    for (auto field : {&FieldTexts::frameGray, &FieldTexts::fillGray, &FieldTexts::frameThickness}) {
        Canvas image2;
        // Paints a default bar first, so that a white surface afterwards shows the failing call
        // cleared it.
        DrawComparison(image2, {});
        FieldTexts fields;
        fields.*field = "1.5";
        try {
            DrawComparison(image2, fields);
            // Reached only when nothing was thrown; without it the test would pass in that case.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& error) {
            EXPECT_STREQ(error.what(), "'1.5' は整数ではありません");
        }
        EXPECT_TRUE(SurfaceIs(image2.surface(), {}));
    }
}

// With the same length and width the comparison is the test figure's bar
// and outline, pixel for pixel.
TEST(Comparison, MatchesTheMainBarOfTheSingleFigures)
{
    for (const char* width : {"1", "0", "4"}) {
        FieldTexts fields = Spins("151", width);
        fields.mainLength = "151";
        fields.mainWidth = width;
        fields.frameGray = "60";
        fields.fillGray = "180";
        fields.finThickness = "0"; // no fins
        Canvas image1;
        Canvas image2;
        // Paints both canvases: the test figure on image1 from the main fields, the comparison on
        // image2 from the comp fields. The grays are shared, so equal sizes must give equal
        // surfaces.
        DrawTestStimulus(image1, image2, fields, FigureKind::InwardOnly);
        EXPECT_TRUE(image1.surface() == image2.surface()) << width;
    }
}

} // namespace
} // namespace mlstim
