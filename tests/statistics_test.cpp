#include <gtest/gtest.h>

#include "experiment/stats/statistics.h"

namespace mlstim {
namespace {

// Each case's figures were worked out by hand from its scores.
struct SummaryCase {
    const char* name;
    std::array<std::int64_t, 7> byRating; // rating 1 (+3) .. rating 7 (-3)
    std::int64_t n;
    std::optional<double> mean, sd, se;
};

class SummaryTable : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTable, MatchesHandWork)
{
    const SummaryCase& c = GetParam();
    const ScoreSummary summary = Summarize(CategoryCounts{c.byRating});
    EXPECT_EQ(summary.n, c.n);
    const auto expectNear = [](std::optional<double> got, std::optional<double> want, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) {
            EXPECT_NEAR(*got, *want, 1e-9);
        }
    };
    expectNear(summary.mean, c.mean, "mean");
    expectNear(summary.sd, c.sd, "sd");
    expectNear(summary.se, c.se, "se");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTable,
    ::testing::Values(
        // No rating: nothing at all, not a zero mean.
        SummaryCase{"none", {0, 0, 0, 0, 0, 0, 0}, 0, std::nullopt, std::nullopt, std::nullopt},
        // One rating: a mean, no spread (n - 1 = 0).
        SummaryCase{"one", {1, 0, 0, 0, 0, 0, 0}, 1, 3.0, std::nullopt, std::nullopt},
        // +1 and -1: mean 0, variance (1 + 1) / 1 = 2, SE sqrt(2) / sqrt(2) = 1.
        SummaryCase{"pair", {0, 0, 1, 0, 1, 0, 0}, 2, 0.0, 1.4142135623730951, 1.0},
        // +3 +3 0 -3: mean 0.75, squares 5.0625 * 2 + 0.5625 + 14.0625 = 24.75,
        // variance 24.75 / 3 = 8.25, SD 2.8722813232690143, SE SD / 2.
        SummaryCase{"spread", {2, 0, 0, 1, 0, 0, 1}, 4, 0.75, 2.8722813232690143, 1.4361406616345072},
        // All alike: SD exactly 0, not a rounding residue.
        SummaryCase{"alike", {0, 3, 0, 0, 0, 0, 0}, 3, 2.0, 0.0, 0.0},
        // -2 -2 -1 and 0 0: mean -1, squares 1 + 1 + 0 + 1 + 1 = 4, variance 1.
        SummaryCase{"negative", {0, 0, 0, 2, 1, 2, 0}, 5, -1.0, 1.0, 0.4472135954999579}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CategoryCountsTest, AddsCategoryByCategory)
{
    CategoryCounts a{{1, 0, 2, 0, 0, 0, 3}};
    a += CategoryCounts{{0, 4, 1, 0, 0, 0, 0}};
    EXPECT_EQ(a, (CategoryCounts{{1, 4, 3, 0, 0, 0, 3}}));
    EXPECT_EQ(a.Total(), 11);
}

} // namespace
} // namespace mlstim
