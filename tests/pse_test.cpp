#include <gtest/gtest.h>

#include <vector>

#include "experiment/stats/pse.h"

namespace mlstim {
namespace {

struct PseCase {
    const char* name;
    std::vector<SeriesPoint> points;
    std::optional<double> pse;
    const char* note; // a part of the note, "" for none
};

class InterpolationTable : public ::testing::TestWithParam<PseCase> {};

TEST_P(InterpolationTable, FindsTheBracketedCrossing)
{
    const PseCase& c = GetParam();
    const PseEstimate estimate = InterpolatedPse(c.points);
    ASSERT_EQ(estimate.value.has_value(), c.pse.has_value());
    if (c.pse) {
        EXPECT_NEAR(*estimate.value, *c.pse, 1e-12);
    }
    if (*c.note == '\0') {
        EXPECT_EQ(estimate.note, "");
    } else {
        EXPECT_NE(estimate.note.find(c.note), std::string::npos) << estimate.note;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpolationTable,
    ::testing::Values(
        // Between 150 (+0.5) and 160 (-0.5): halfway, 155.
        PseCase{"falling", {{140, 1.0, 4}, {150, 0.5, 4}, {160, -0.5, 4}}, 155.0, ""},
        // A quarter of the way from 140 (-0.5) to 150 (+1.5): 142.5.
        PseCase{"rising", {{140, -0.5, 2}, {150, 1.5, 2}}, 142.5, ""},
        // A mean of exactly 0 between opposite signs is the crossing itself.
        PseCase{"on_a_point", {{140, 1.0, 2}, {150, 0.0, 2}, {160, -1.0, 2}}, 150.0, ""},
        // A run of zeros between opposite signs: its middle, (120 + 130) / 2,
        // not its first point.
        PseCase{"zero_run", {{110, 1.0, 2}, {120, 0.0, 2}, {130, 0.0, 2}, {140, -1.0, 2}}, 125.0, ""},
        // Unevenly spaced, rising: the middle of 110 and 150 is 130.
        PseCase{"zero_run_rising", {{100, -2.0, 2}, {110, 0.0, 2}, {120, 0.0, 2}, {150, 0.0, 2}, {160, 0.5, 2}},
                130.0, ""},
        // Touching 0 without changing sign, at an end, or all along: no
        // number, whatever x the zeros sit at.
        PseCase{"touch", {{140, 1.0, 2}, {150, 0.0, 2}, {160, 1.0, 2}}, std::nullopt, "touches 0, no crossing"},
        PseCase{"touch_below", {{140, -1.0, 2}, {150, 0.0, 2}, {160, -0.5, 2}}, std::nullopt, "touches 0, no crossing"},
        PseCase{"last_point", {{140, 1.0, 2}, {150, 0.0, 2}}, std::nullopt, "touches 0, no crossing within 140...150"},
        PseCase{"first_point", {{140, 0.0, 2}, {150, -1.0, 2}}, std::nullopt, "touches 0, no crossing"},
        PseCase{"all_zero", {{140, 0.0, 2}, {150, 0.0, 2}, {160, 0.0, 2}}, std::nullopt, "touches 0, no crossing"},
        // A touch is not a crossing: the one crossing is between 160 (+1)
        // and 170 (-1), at 165, with no note of two.
        PseCase{"touch_then_cross", {{140, 1.0, 2}, {150, 0.0, 2}, {160, 1.0, 2}, {170, -1.0, 2}}, 165.0, ""},
        // Always above 0: no number, and the range in words.
        PseCase{"none", {{140, 2.0, 3}, {150, 1.0, 3}, {160, 0.5, 3}}, std::nullopt, "does not cross 0 within 140...160"},
        // Down, up: the first crossing, with the count.
        PseCase{"twice", {{140, 1.0, 2}, {150, -1.0, 2}, {160, 1.0, 2}}, 145.0, "crosses 0 2 times"},
        // A point without ratings is no point: 140 to 160, 1 to -1.
        PseCase{"unrated_point", {{140, 1.0, 2}, {150, 0.0, 0}, {160, -1.0, 2}}, 150.0, ""},
        PseCase{"one_point", {{150, 0.0, 3}}, std::nullopt, "fewer than two"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeastSquaresTest, WeighsEachRating)
{
    // n = 5: mean x = (280 + 300 + 160) / 5 = 148, mean y = (2 + 0 - 2) / 5 = 0;
    // Sxx = 2*64 + 2*4 + 144 = 280, Sxy = 2*(-8)(1) + 1*(12)(-2) = -40;
    // slope -1/7, intercept 148/7, crossing at 148. Unweighted it would be
    // elsewhere: the means 1, 0, -2 at 140, 150, 160 cross at 148.33.
    const std::vector<SeriesPoint> points{{140, 1.0, 2}, {150, 0.0, 2}, {160, -2.0, 1}};
    const LeastSquaresFit fit = LeastSquaresPse(points);
    ASSERT_TRUE(fit.slope && fit.intercept && fit.pse.value);
    EXPECT_NEAR(*fit.slope, -1.0 / 7, 1e-12);
    EXPECT_NEAR(*fit.intercept, 148.0 / 7, 1e-9);
    EXPECT_NEAR(*fit.pse.value, 148.0, 1e-9);
}

TEST(LeastSquaresTest, NeverExtrapolates)
{
    struct Case {
        const char* name;
        std::vector<SeriesPoint> points;
        const char* note;
    };
    const Case cases[] = {
        // The line 2, 1 crosses 0 at 160, beyond the last point.
        {"beyond", {{140, 2.0, 1}, {150, 1.0, 1}}, "does not cross 0 within 140...150"},
        {"flat", {{140, 1.0, 2}, {150, 1.0, 2}}, "flat"},
        {"one_point", {{140, 0.0, 2}}, "fewer than two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LeastSquaresFit fit = LeastSquaresPse(c.points);
        EXPECT_FALSE(fit.pse.value.has_value());
        EXPECT_NE(fit.pse.note.find(c.note), std::string::npos) << fit.pse.note;
    }
}

TEST(IllusionTest, InEveryUnitKnown)
{
    // PSE 145 against 150: -5 px, -3.333 %, at 0.25 mm -1.25 mm; the angles
    // 2 atan(36.25 / 1140) - 2 atan(37.5 / 1140) in degrees, computed with
    // Python's math module.
    const Illusion full = IllusionOf(145, 150, 0.25, 57);
    EXPECT_DOUBLE_EQ(full.pixels, -5);
    ASSERT_TRUE(full.percent && full.millimetres && full.degrees);
    EXPECT_NEAR(*full.percent, -10.0 / 3, 1e-12);
    EXPECT_NEAR(*full.millimetres, -1.25, 1e-12);
    EXPECT_NEAR(*full.degrees, -0.125517298576, 1e-10);

    const Illusion noDistance = IllusionOf(145, 150, 0.25, std::nullopt);
    EXPECT_TRUE(noDistance.millimetres.has_value());
    EXPECT_FALSE(noDistance.degrees.has_value());
    const Illusion noPitch = IllusionOf(145, 150, std::nullopt, 57);
    EXPECT_FALSE(noPitch.millimetres.has_value());
    EXPECT_FALSE(noPitch.degrees.has_value());
    // A main line of no length has no percentage rather than an infinite one.
    EXPECT_FALSE(IllusionOf(5, 0, 0.25, 57).percent.has_value());
}

} // namespace
} // namespace mlstim
