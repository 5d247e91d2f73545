#include <gtest/gtest.h>

#include <vector>

#include "experiment/stats/successive_categories.h"

namespace mlstim {
namespace {

// The worked table below was computed once, independently of this code, by
// a short Python script using only the standard library: for each condition
// the cumulative proportions from the lowest category (-3) up, their normal
// deviates by statistics.NormalDist().inv_cdf with proportions 0 and 1 left
// out, the mean adjacent differences as category widths, boundaries added up
// from the first boundary with a cell and moved so that the middle of
// boundaries 3 and 4 is 0, and each scale value as the mean of t[k] - z[k].
// The numbers are the script's output with twelve decimals.
//
// Counts by rating 1 (+3) .. 7 (-3). Rating 7 is never used, so boundary 1
// has no cell in A, B or D; B and D never use ratings 6 and 7 either.
const std::vector<CategoryCounts> Worked{
    {{0, 1, 2, 4, 2, 1, 0}}, // A: z (k=2..5) -1.281552 -0.524401 0.524401 1.281552
    {{1, 3, 3, 2, 1, 0, 0}}, // B: z (k=3..6) -1.281552 -0.524401 0.253347 1.281552
    {{0, 0, 1, 2, 4, 2, 1}}, // C: z (k=1..4) -1.281552 -0.524401 0.524401 1.281552
    {{2, 4, 2, 1, 1, 0, 0}}, // D: z (k=3..6) -1.281552 -0.841621 -0.253347 0.841621
};

TEST(SuccessiveCategoriesTest, MatchesTheWorkedTable)
{
    const SuccessiveCategoriesScale scale = ScaleSuccessiveCategories(Worked);
    const double boundaries[] = {-2.035506274845, -1.278355222009, -0.375379182883,
                                 0.375379182883,  1.083103449255,  2.144689848814};
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE("boundary " + std::to_string(k + 1));
        ASSERT_TRUE(scale.boundaries[k].has_value());
        EXPECT_NEAR(*scale.boundaries[k], boundaries[k], 1e-9);
    }
    const double values[] = {-0.048812943188, 0.874711676910, -0.828465374214, 1.190672991687};
    ASSERT_EQ(scale.scaleValues.size(), 4u);
    for (std::size_t j = 0; j < 4; ++j) {
        SCOPED_TRACE("condition " + std::to_string(j));
        ASSERT_TRUE(scale.scaleValues[j].has_value());
        EXPECT_NEAR(*scale.scaleValues[j], values[j], 1e-9);
    }
    // In the words of the session's language.
    EXPECT_EQ(scale.origin, "0 is the middle of \"the same length\" (halfway between boundaries 3 and 4)");
}

TEST(SuccessiveCategoriesTest, SaysWhatItCannotKnow)
{
    // Every rating in one category: every proportion is 0 or 1, so there is
    // no cell, no boundary and no scale value, and no number pretends to be.
    const std::vector<CategoryCounts> single{{{0, 0, 0, 5, 0, 0, 0}}, {{0, 3, 0, 0, 0, 0, 0}}};
    const SuccessiveCategoriesScale none = ScaleSuccessiveCategories(single);
    for (const auto& boundary : none.boundaries)
        EXPECT_FALSE(boundary.has_value());
    EXPECT_FALSE(none.scaleValues[0].has_value());
    EXPECT_FALSE(none.scaleValues[1].has_value());
    EXPECT_NE(none.origin.find("no boundary"), std::string::npos);

    // No condition at all: nothing, no crash.
    EXPECT_TRUE(ScaleSuccessiveCategories({}).scaleValues.empty());

    // Ratings only in +1 and 0 (ratings 3 and 4): one boundary (4) has
    // cells; its neighbours are undetermined, so it becomes the origin.
    const std::vector<CategoryCounts> two{{{0, 0, 1, 1, 0, 0, 0}}, {{0, 0, 1, 3, 0, 0, 0}}};
    const SuccessiveCategoriesScale lone = ScaleSuccessiveCategories(two);
    ASSERT_TRUE(lone.boundaries[3].has_value());
    EXPECT_DOUBLE_EQ(*lone.boundaries[3], 0.0);
    EXPECT_FALSE(lone.boundaries[2].has_value());
    EXPECT_FALSE(lone.boundaries[4].has_value());
    EXPECT_NE(lone.origin.find("boundary 4"), std::string::npos);
    // p = 1/2 gives z = 0 (scale value 0); p = 3/4 gives z = 0.6744897501960817.
    ASSERT_TRUE(lone.scaleValues[0] && lone.scaleValues[1]);
    EXPECT_NEAR(*lone.scaleValues[0], 0.0, 1e-12);
    EXPECT_NEAR(*lone.scaleValues[1], -0.6744897501960817, 1e-12);
}

} // namespace
} // namespace mlstim
