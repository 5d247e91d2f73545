/*
 * Draws each figure from text fields and compares the whole surface with an expected map of
 * pixels, so a stray pixel fails a test as surely as a missing one. With() builds the input by
 * changing a few default texts, Draw() returns the canvases that a drawing leaves, and Row() or
 * the picture functions compose the expectation. A Look passed to those functions has to repeat in
 * numbers what the texts say, since nothing links the two. An empty map stands for a surface left
 * white. Later tests reuse canvases on purpose, to see what one drawing leaves for the next.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "figure_picture.h"
#include "drawn.h"
#include "pixels.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {
namespace {

using testing::BrentanoPicture;
using testing::Gray;
using testing::Look;
using testing::PixelMap;
using testing::Row;
using testing::SingleFigurePicture;
using testing::StackedPairPicture;
using testing::SurfaceIs;

// Each change pairs a pointer to a member with its text, so one helper can set whichever fields a
// test names; the others keep their defaults. The changes apply in list order, so a field named
// twice would keep the later text.
FieldTexts With(std::initializer_list<std::pair<std::string FieldTexts::*, const char*>> changes)
{
    FieldTexts fields;
    for (const auto& [field, text] : changes)
        fields.*field = text;
    return fields;
}

TEST(SingleFigures, DefaultsDrawTheWorkedExamples)
{
    const Drawn inward = Draw({}, FigureKind::InwardOnly);
    // The bar is 150 pixels long and starts 75 left of column 199: 199 - 75 = 124, and its last
    // pixel is 124 + 150 - 1 = 273.
    PixelMap expected = Row(199, 124, 273, Black);
    // A fin of length 50 at 30 degrees spans 43 columns and 25 rows. Inward fins from the left end
    // therefore aim at column 124 + 43 = 167, rows 199 - 25 = 174 and 199 + 25 = 224; those from
    // the right end aim at 273 - 43 = 230.
    for (const Point end : {Point{167, 174}, Point{167, 224}}) {
        testing::Picture fin;
        testing::Paint(expected, fin.line(124, 199, end.x, end.y, Black).pixels());
    }
    for (const Point end : {Point{230, 174}, Point{230, 224}}) {
        testing::Picture fin;
        testing::Paint(expected, fin.line(273, 199, end.x, end.y, Black).pixels());
    }
    EXPECT_TRUE(SurfaceIs(inward.test.surface(), expected));
    // A line leaves out its end point: the fin aimed at (167, 174) paints its last pixel at (166,
    // 175).
    EXPECT_EQ(inward.test.surface().pixel(166, 175), Black);
    EXPECT_EQ(inward.test.surface().pixel(167, 174), White);
    EXPECT_TRUE(inward.test.surface().is24Bit());
    EXPECT_TRUE(SurfaceIs(inward.comparison.surface(), Row(199, 124, 273, Black)));

    const Drawn outward = Draw({}, FigureKind::OutwardOnly);
    EXPECT_TRUE(SurfaceIs(outward.test.surface(), SingleFigurePicture({}, 124, 199, 30)));
    // Outward fins aim at columns 124 - 43 = 81 and 273 + 43 = 316; their last painted pixels lie
    // one step short of that, in both column and row.
    EXPECT_EQ(outward.test.surface().pixel(82, 175), Black);
    EXPECT_EQ(outward.test.surface().pixel(315, 223), Black);
}

// Distinct gray levels show the order: fins over the bar, the outline over
// the fins' first pixels.
TEST(SingleFigures, LaterCallsPaintOverEarlierOnes)
{
    const FieldTexts fields = With({{&FieldTexts::frameGray, "40"}, {&FieldTexts::fillGray, "200"}, {&FieldTexts::finGray, "120"}});
    const Look look{.frameGray = 40, .fillGray = 200, .finGray = 120};
    EXPECT_TRUE(SurfaceIs(Draw(fields, FigureKind::InwardOnly).test.surface(), SingleFigurePicture(look, 124, 199, 150)));

    // Over a thin bar the outline covers the whole row, fill and fin starts included. Only without
    // a frame can the test see that the fins' first pixels, on columns 124 and 273, lie over the
    // fill.
    const Look unframed{.fillGray = 200, .finGray = 120, .frame = false};
    const FieldTexts noFrame = With({{&FieldTexts::fillGray, "200"}, {&FieldTexts::finGray, "120"}, {&FieldTexts::frameThickness, "0"}});
    EXPECT_TRUE(SurfaceIs(Draw(noFrame, FigureKind::OutwardOnly).test.surface(), SingleFigurePicture(unframed, 124, 199, 30)));
}

TEST(SingleFigures, AnglesAndLengthsEnterTheFormulasUnchanged)
{
    // The inward angle is 180 minus the typed one and is not brought back into a range: 210 gives
    // -30. A negative length turns the fins round, and length 0 leaves them no extent.
    const struct {
        const char* angle;
        const char* length;
        int inwardAngle, outwardAngle, finLength;
    } cases[] = {
        {"0", "50", 180, 0, 50},   {"90", "50", 90, 90, 50},      {"210", "50", -30, 210, 50},
        {"30", "-50", 150, 30, -50}, {"30", "0", 150, 30, 0}, {"120", "40", 60, 120, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angle << " degrees, length " << c.length);
        const FieldTexts fields = With({{&FieldTexts::finAngle, c.angle}, {&FieldTexts::finLength, c.length}});
        // The angle is missing here because SingleFigurePicture takes it as an argument of its own
        // and ignores the one in the Look.
        const Look look{.finLength = c.finLength};
        EXPECT_TRUE(SurfaceIs(Draw(fields, FigureKind::InwardOnly).test.surface(),
                              SingleFigurePicture(look, 124, 199, c.inwardAngle)));
        EXPECT_TRUE(SurfaceIs(Draw(fields, FigureKind::OutwardOnly).test.surface(),
                              SingleFigurePicture(look, 124, 199, c.outwardAngle)));
    }
    // Inward with angle a is outward with 180 - a.
    const Drawn inward = Draw(With({{&FieldTexts::finAngle, "37"}, {&FieldTexts::finLength, "51"}}), FigureKind::InwardOnly);
    // 180 - 37 = 143. The two surfaces are compared with each other, so this check does not depend
    // on the expected pictures.
    const Drawn outward = Draw(With({{&FieldTexts::finAngle, "143"}, {&FieldTexts::finLength, "51"}}), FigureKind::OutwardOnly);
    EXPECT_TRUE(inward.test.surface() == outward.test.surface());
}

TEST(SingleFigures, NarrowAndEmptyBars)
{
    // MainWidth 0: the bar on row 200, fins 2 and 4 from row 199, the outline on both rows.
    const Drawn zeroWidth = Draw(With({{&FieldTexts::mainWidth, "0"}, {&FieldTexts::finThickness, "0"}}), FigureKind::InwardOnly);
    PixelMap rows = Row(199, 124, 273, Black);
    testing::Paint(rows, Row(200, 124, 273, Black));
    EXPECT_TRUE(SurfaceIs(zeroWidth.test.surface(), rows));

    // MainLength 0: the outline paints just (199, 199) and (200, 199).
    const Drawn zeroLength = Draw(With({{&FieldTexts::mainLength, "0"}, {&FieldTexts::finThickness, "0"}}), FigureKind::InwardOnly);
    EXPECT_TRUE(SurfaceIs(zeroLength.test.surface(), {{{199, 199}, Black}, {{200, 199}, Black}}));

    // MainWidth 2, no frame: rows 198 and 199 filled.
    const Drawn thick = Draw(With({{&FieldTexts::mainWidth, "2"}, {&FieldTexts::fillGray, "100"}, {&FieldTexts::frameThickness, "0"},
                                   {&FieldTexts::finThickness, "0"}}),
                             FigureKind::OutwardOnly);
    // The block starts half the width above row 199: 199 - 1 = 198, then two rows down.
    PixelMap block = Row(198, 124, 273, Gray(100));
    testing::Paint(block, Row(199, 124, 273, Gray(100)));
    EXPECT_TRUE(SurfaceIs(thick.test.surface(), block));
}

TEST(TestStimulus, AnotherKindDrawsNothingButStillEndsWithTheComparison)
{
    // Values on both sides of the valid kinds 0 to 3, with the largest integer as the extreme.
    for (const std::int32_t kind : {-1, 4, INT_MAX}) {
        Canvas image1;
        Canvas image2;
        DrawTestStimulus(image1, image2, {}, kind);
        EXPECT_TRUE(SurfaceIs(image1.surface(), {}));
        EXPECT_TRUE(image1.surface().is24Bit());
        EXPECT_TRUE(SurfaceIs(image2.surface(), Row(199, 124, 273, Black)));
    }
}

// The first field in reading order that is not an integer ends the drawing:
// the test surface white, the comparison as it was.
TEST(TestStimulus, FirstBadFieldInReadingOrderStopsAfterTheClear)
{
    // The array order is the reading order under test; the numbers inside the texts do not follow
    // it, as a9 stands before a7. Each text is different, so the error message shows which field
    // was converted first.
    const std::pair<std::string FieldTexts::*, const char*> order[] = {
        {&FieldTexts::mainLength, "a1"}, {&FieldTexts::mainWidth, "a2"},  {&FieldTexts::frameGray, "a5"},
        {&FieldTexts::fillGray, "a6"}, {&FieldTexts::finGray, "a9"},  {&FieldTexts::frameThickness, "a7"},
        {&FieldTexts::finThickness, "a8"}, {&FieldTexts::finLength, "a10"}, {&FieldTexts::finAngle, "a11"},
        {&FieldTexts::pairGap, "a12"},
    };
    for (std::size_t first = 0; first < std::size(order); ++first) {
        // This field and every later one are bad; the message names this one.
        FieldTexts fields;
        // With first = 3 the main length, main width and frame gray stay valid while a6 and all
        // after it are bad, so the message must name a6. A reader that took a later field earlier
        // would report another text.
        for (std::size_t i = first; i < std::size(order); ++i)
            fields.*order[i].first = order[i].second;
        SCOPED_TRACE(order[first].second);
        for (const std::int32_t kind : {0, 1, 2, 3}) {
            // A complete drawing comes first, so that the test surface has something to clear and
            // the comparison has a picture that must survive.
            Drawn drawn = Draw({}, FigureKind::OutwardOnly);
            const Surface comparisonBefore = drawn.comparison.surface();
            try {
                DrawTestStimulus(drawn.test, drawn.comparison, fields, kind);
                // Reached only when nothing was thrown; without it a drawing that accepts the bad
                // text could pass this point unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const EConvertError& error) {
                EXPECT_EQ(std::string(error.what()), "'" + std::string(order[first].second) + "' は整数ではありません");
            }
            EXPECT_TRUE(SurfaceIs(drawn.test.surface(), {}));
            EXPECT_TRUE(drawn.comparison.surface() == comparisonBefore);
            EXPECT_EQ(drawn.test.pen().Color, clBlack);
            EXPECT_EQ(drawn.test.brushColor(), clWhite);
        }
    }
}

// The pen that a drawing leaves decides how the next clear meets the edge;
// the cleared surface is white either way.
TEST(TestStimulus, PenLeftOverFollowsTheLastSetUp)
{
    // The frame's pen is set last, so its width wins; without a frame the fins' pen remains. The
    // last two cases both end with a clear pen but differ in width: thickness 0 leaves 0, while -2
    // leaves 1.
    const struct {
        const char* name;
        FieldTexts fields;
        PenStyle style;
        std::int32_t width;
    } cases[] = {
        {"frame", With({{&FieldTexts::frameThickness, "3"}}), PenStyle::psSolid, 3},
        {"fins, no frame", With({{&FieldTexts::frameThickness, "0"}, {&FieldTexts::finThickness, "4"}}), PenStyle::psSolid, 4},
        {"no fins, no frame", With({{&FieldTexts::frameThickness, "0"}, {&FieldTexts::finThickness, "0"}}), PenStyle::psClear, 0},
        {"negative fins after a thin bar", With({{&FieldTexts::frameThickness, "0"}, {&FieldTexts::finThickness, "-2"}}),
         PenStyle::psClear, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FieldTexts wide = c.fields;
        // With length 1000 the bar starts at 199 - 500 = -301 and runs past column 399, so it
        // crosses the full surface.
        wide.mainLength = "1000"; // the bar reaches the last column
        Drawn drawn = Draw(wide, FigureKind::InwardOnly);
        EXPECT_EQ(drawn.test.pen().Style, c.style);
        EXPECT_EQ(drawn.test.pen().Width, c.width);

        FieldTexts bad = wide;
        bad.mainLength = "x";
        // The same canvas is used again with its leftover pen. The main length is the first field
        // read, so the drawing stops right after the clear and the surface shows the clear alone.
        EXPECT_THROW(DrawTestStimulus(drawn.test, drawn.comparison, bad, FigureKind::InwardOnly), EConvertError);
        EXPECT_TRUE(SurfaceIs(drawn.test.surface(), {}));
    }
}

TEST(StackedPair, DrawsTheWorkedExampleAndMovesWithTheGap)
{
    // The rows are 199 minus and plus half the gap, with halves rounded to even: 151 gives 75.5,
    // so 76 and rows 123 and 275; 3 and 5 both give 2. A negative gap swaps the figures, and 400
    // puts the upper bar on row -1, outside the surface.
    const struct {
        const char* gap;
        int upper, lower;
    } cases[] = {
        {"150", 124, 274}, {"149", 125, 273}, {"151", 123, 275}, {"3", 197, 201}, {"5", 197, 201},
        {"7", 195, 203},   {"0", 199, 199},   {"1", 199, 199},   {"-1", 199, 199}, {"-150", 274, 124},
        {"400", -1, 399},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        const Drawn drawn = Draw(With({{&FieldTexts::pairGap, c.gap}}), FigureKind::StackedPair);
        EXPECT_TRUE(SurfaceIs(drawn.test.surface(), StackedPairPicture({}, 124, c.upper, c.lower)));
        EXPECT_TRUE(SurfaceIs(drawn.comparison.surface(), Row(199, 124, 273, Black)));
    }
    // The upper fins point outward, to row 124 - 25 = 99, and the lower ones inward, to row 274 +
    // 25 = 299.
    const Surface example = Draw({}, FigureKind::StackedPair).test.surface();
    EXPECT_EQ(example.pixel(82, 100), Black); // towards (81, 99)
    EXPECT_EQ(example.pixel(166, 298), Black); // towards (167, 299)
    EXPECT_EQ(example.pixel(81, 99), White);
}

// The lower figure mirrors the upper one's fins, so both share one pair of
// offsets even where a fin ends on a half pixel: 3 x cos 60 rounds to 1,
// while 3 x cos 120 rounds to -2.
TEST(StackedPair, LowerFinsHaveTheUpperFinsExtents)
{
    const struct {
        const char* length;
        const char* angle;
    } cases[] = {{"3", "60"}, {"51", "30"}, {"50", "150"}, {"-37", "60"}, {"49", "90"}, {"23", "0"}, {"40", "225"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " at " << c.angle);
        // Both numbers are parsed from the texts that are drawn, so the expectation cannot drift
        // from the input.
        const Look look{.finLength = std::stoi(c.length), .finAngle = std::stoi(c.angle)};
        const Drawn drawn = Draw(With({{&FieldTexts::finLength, c.length}, {&FieldTexts::finAngle, c.angle}}), FigureKind::StackedPair);
        EXPECT_TRUE(SurfaceIs(drawn.test.surface(), StackedPairPicture(look, 124, 124, 274)));
    }
}

TEST(StackedPair, ThickBarsFillTheirRows)
{
    const Drawn drawn = Draw(With({{&FieldTexts::mainWidth, "10"}, {&FieldTexts::fillGray, "100"}, {&FieldTexts::frameThickness, "0"},
                                   {&FieldTexts::finThickness, "0"}}),
                             FigureKind::StackedPair);
    PixelMap bars;
    // An even width cannot be centred on a row: ten rows from 124 - 5 = 119 end at 128, five above
    // the centre row and four below. The lower bar does the same around row 274.
    for (int y = 119; y <= 128; ++y)
        testing::Paint(bars, Row(y, 124, 273, Gray(100)));
    for (int y = 269; y <= 278; ++y)
        testing::Paint(bars, Row(y, 124, 273, Gray(100)));
    EXPECT_TRUE(SurfaceIs(drawn.test.surface(), bars));
}

TEST(Brentano, DrawsTheWorkedExampleShiftedByHalfTheFinLength)
{
    // The left end is 199 minus the main length plus half the fin length, rounded to even: 199 -
    // 150 + 25 = 74. Length 51 gives 25.5, so 26 and column 75; 49 gives 24.5, so 24 and column
    // 73. With main length 300 the figure starts off the surface, at -76.
    const struct {
        const char* finLength;
        const char* mainLength;
        int left;
    } cases[] = {
        {"50", "150", 74}, {"51", "150", 75}, {"49", "150", 73}, {"3", "150", 51}, {"1", "150", 49},
        {"0", "150", 49},  {"-50", "150", 24}, {"-51", "150", 23}, {"50", "1", 223}, {"50", "300", -76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fins " << c.finLength << ", length " << c.mainLength);
        const Look look{.mainLength = std::stoi(c.mainLength), .finLength = std::stoi(c.finLength)};
        const Drawn drawn = Draw(With({{&FieldTexts::finLength, c.finLength}, {&FieldTexts::mainLength, c.mainLength}}),
                                 FigureKind::Brentano);
        EXPECT_TRUE(SurfaceIs(drawn.test.surface(), BrentanoPicture(look, c.left)));
    }
    const Surface example = Draw({}, FigureKind::Brentano).test.surface();
    // The right end vertex is 74 + 2 * 150 = 374, and the thin line includes it. The left fins
    // start on column 74 but have already left row 199 by column 73.
    EXPECT_EQ(example.pixel(374, 199), Black);
    EXPECT_EQ(example.pixel(375, 199), White);
    EXPECT_EQ(example.pixel(73, 199), White);
}

// The thin right segment reaches the right end vertex; the thick fill stops a
// column short of it, where the right-end fins start.
TEST(Brentano, ThinAndThickSegmentsEndDifferently)
{
    const FieldTexts thin = With({{&FieldTexts::fillGray, "100"}, {&FieldTexts::frameThickness, "0"}, {&FieldTexts::finThickness, "0"}});
    EXPECT_TRUE(SurfaceIs(Draw(thin, FigureKind::Brentano).test.surface(), Row(199, 74, 374, Gray(100))));

    // Only the main width changes, so the missing last column comes from the thick fill alone.
    FieldTexts thick = thin;
    thick.mainWidth = "10";
    PixelMap block;
    for (int y = 194; y <= 203; ++y)
        testing::Paint(block, Row(y, 74, 373, Gray(100)));
    EXPECT_TRUE(SurfaceIs(Draw(thick, FigureKind::Brentano).test.surface(), block));

    // The right-end fins start on column 374, rows 194 and 203.
    thick.finThickness = "1";
    const Surface withFins = Draw(thick, FigureKind::Brentano).test.surface();
    EXPECT_EQ(withFins.pixel(374, 194), Black);
    EXPECT_EQ(withFins.pixel(374, 203), Black);
    // The fins leave the bar's top and bottom edges and run away from it, so between them column
    // 374 stays unpainted.
    EXPECT_EQ(withFins.pixel(374, 198), White);
}

TEST(Figures, PairGapMattersOnlyToTheStackedPairButMustConvert)
{
    // Kind 2, the stacked pair, is left out because the gap moves its bars. The text -999 is a
    // valid integer, so it passes conversion and any difference would come from the gap being
    // used.
    for (const std::int32_t kind : {0, 1, 3}) {
        const Drawn plain = Draw({}, kind);
        const Drawn gapped = Draw(With({{&FieldTexts::pairGap, "-999"}}), kind);
        EXPECT_TRUE(plain.test.surface() == gapped.test.surface()) << kind;
    }
}

} // namespace
} // namespace mlstim
