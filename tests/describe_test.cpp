// The description of a drawing against the drawing itself: the boxes and
// points it reports are where the pixels are.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "stimulus/canvas.h"
#include "drawn.h"
#include "stimulus/describe.h"

namespace mlstim {
namespace {

// The first and last non-white pixel's column and row, or nothing.
std::optional<OutlinePlacement> PaintedBox(const Surface& surface)
{
    // Stays empty until a non-white pixel turns up, so a blank surface gives no box rather than
    // one at (0,0).
    std::optional<OutlinePlacement> box;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            if (surface.pixel(x, y) == White)
                continue;
            // The first painted pixel becomes both corners, which are inclusive: a lone pixel at
            // (4,7) gives (4,7)-(4,7). Later rows can still move the left edge further left, so
            // both corners are updated for each painted pixel.
            if (!box)
                box = OutlinePlacement{{x, y}, {x, y}};
            box->first = {std::min(box->first.x, x), std::min(box->first.y, y)};
            box->last = {std::max(box->last.x, x), std::max(box->last.y, y)};
        }
    }
    return box;
}

std::string Text(const std::optional<OutlinePlacement>& box)
{
    // Comparing boxes as text makes a failed check print both sets of coordinates; a missing box
    // equals only another missing one.
    if (!box)
        return "none";
    return "(" + std::to_string(box->first.x) + "," + std::to_string(box->first.y) + ")-(" +
           std::to_string(box->last.x) + "," + std::to_string(box->last.y) + ")";
}

// The box is the outlines' corners, vertex to vertex: exactly what a frame of
// thickness 1 paints. (Without a frame a thick Brentano figure's fill stops
// one column short of its right vertex.)
TEST(Describe, MainLineBoxIsWhereTheOutlinedBarsArePainted)
{
    for (const std::int32_t kind : {FigureKind::InwardOnly, FigureKind::OutwardOnly, FigureKind::StackedPair,
                                    FigureKind::Brentano}) {
        for (const char* width : {"1", "3", "8"}) {
            for (const char* length : {"150", "81"}) {
                SCOPED_TRACE(std::to_string(kind) + " width " + width + " length " + length);
                // Black bars in a one-pixel frame, no fins.
                FieldTexts fields;
                fields.mainLength = length;
                fields.mainWidth = width;
                fields.fillGray = "0";
                fields.frameThickness = "1";
                // A fin reaching past the bars would widen the painted box, and the exact
                // comparison below would no longer measure the bars alone.
                fields.finThickness = "0";
                fields.pairGap = "61";
                const StimulusDescription description = DescribeStimuli(fields, kind);
                EXPECT_EQ(Text(description.mainLine), Text(PaintedBox(Draw(fields, kind).test.surface())));
            }
        }
    }
}

TEST(Describe, FinsStartOnPaintedPixelsAndHoldEveryFinPixel)
{
    for (const std::int32_t kind : {FigureKind::InwardOnly, FigureKind::OutwardOnly, FigureKind::StackedPair,
                                    FigureKind::Brentano}) {
        for (const char* angle : {"30", "75", "140"}) {
            SCOPED_TRACE(std::to_string(kind) + " angle " + angle);
            // Fins alone: a white bar, no frame.
            FieldTexts fields;
            // White fill can't be told from the background, so every non-white pixel counted below
            // belongs to a fin.
            fields.fillGray = "255";
            fields.frameThickness = "0";
            fields.finLength = "37";
            fields.finAngle = angle;
            const StimulusDescription description = DescribeStimuli(fields, kind);
            const Drawn drawing = Draw(fields, kind);
            const Surface& surface = drawing.test.surface();
            // Each fin pair gives two strokes. The count is asserted first because the loop below
            // would pass without checking anything if the list were empty.
            ASSERT_EQ(description.fins.size(), description.layout->finPairs.size() * 2);

            // Starts inside out, so the first point replaces both corners: the minimum of
            // INT32_MAX and 40 is 40, as is the maximum of INT32_MIN and 40.
            OutlinePlacement reach{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
            for (const FinStroke& fin : description.fins) {
                // Only the start must be a black pixel. The end counts just toward the reach,
                // since the stroke may stop short of it.
                EXPECT_EQ(surface.pixel(fin.start.x, fin.start.y), Black)
                    << "fin from (" << fin.start.x << "," << fin.start.y << ")";
                for (const Point p : {fin.start, fin.end}) {
                    reach.first = {std::min(reach.first.x, p.x), std::min(reach.first.y, p.y)};
                    reach.last = {std::max(reach.last.x, p.x), std::max(reach.last.y, p.y)};
                }
            }
            const auto painted = PaintedBox(surface);
            ASSERT_TRUE(painted);
            // One-sided on purpose of the reach being an outer bound: with a reach starting at
            // column 20, paint from column 21 passes and paint from column 19 fails.
            EXPECT_GE(painted->first.x, reach.first.x);
            EXPECT_GE(painted->first.y, reach.first.y);
            EXPECT_LE(painted->last.x, reach.last.x);
            EXPECT_LE(painted->last.y, reach.last.y);
        }
    }
}

TEST(Describe, ComparisonBoxIsWhereTheComparisonIsPainted)
{
    // The first pair is spelled out because the element type is deduced from it; bare braces alone
    // would give the compiler nothing to deduce.
    for (const auto& [length, width] : {std::pair{"150", "5"}, {"63", "12"}, {"200", "1"}}) {
        SCOPED_TRACE(std::string(length) + " x " + width);
        FieldTexts fields;
        fields.compLength = length;
        fields.compWidth = width;
        fields.fillGray = "0";
        fields.frameThickness = "0";
        const ComparisonFigure comparison = DescribeStimuli(fields, FigureKind::InwardOnly).comparison;
        // Both corners are inclusive, as in PaintedBox: a box 150 columns wide from column 10 ends
        // at 159, not 160.
        EXPECT_EQ(Text(OutlinePlacement{comparison.bar.first(), comparison.bar.last()}),
                  Text(PaintedBox(Draw(fields, FigureKind::InwardOnly).comparison.surface())));
    }
}

TEST(Describe, KindOutsideTheFourHasNoFigure)
{
    const StimulusDescription description = DescribeStimuli(FieldTexts{}, 7);
    EXPECT_FALSE(description.layout);
    EXPECT_TRUE(description.fins.empty());
    EXPECT_FALSE(description.mainLine);
    // The comparison doesn't depend on the kind, so it is still described, here with the default
    // length.
    EXPECT_EQ(description.comparison.CompLength, 150);
}

TEST(Describe, ConvertsAsTheDrawingDoes)
{
    FieldTexts fields;
    // The dollar sign marks hexadecimal: 1 * 16 + 14 = 30, which both the figure and its layout
    // must carry.
    fields.finAngle = "$1E";
    fields.compLength = "abc"; // a spin field reads it as 0
    const StimulusDescription description = DescribeStimuli(fields, FigureKind::OutwardOnly);
    EXPECT_EQ(description.figure.FinAngle, 30);
    EXPECT_EQ(description.layout->finAngle, 30);
    EXPECT_EQ(description.comparison.CompLength, 0);

    // Unlike compLength, this text is converted strictly and throws instead of becoming 0. The
    // other fields were accepted above, so only this one can cause the exception.
    fields.pairGap = "1.5";
    EXPECT_THROW(DescribeStimuli(fields, FigureKind::OutwardOnly), EConvertError);
}

} // namespace
} // namespace mlstim
