#include "experiment/stats/group_statistics.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/language.h"

namespace mlstim {
namespace {

constexpr double Estimate = 1e-6;
constexpr double Interval = 1e-4;

// Printed by tests/r/probit_fixtures.R (t.test, mu = 0).
struct SampleCase {
    const char* name;
    std::int64_t n;
    double mean, sd, se, ciLow, ciHigh, t, df, p, dz;
};

// clang-format off
const SampleCase RSamples[] = {
    {"illusions", 12,        15.525, 5.17425884021, 1.49367986712, 12.2374327785, 18.8125672215, 10.3937934371,            11, 5.01910147736e-07,  3.0004297194},
    {"two", 2,             7, 4.24264068712,             3, -31.1186142085, 45.1186142085, 2.33333333333,             1, 0.257762116818, 1.64991582277},
    {"mixed", 6, 0.208333333333, 2.69915110112, 1.10192382274, -2.62425202964, 3.04091869631, 0.189063280995,             5, 0.857478059359, 0.0771847612559},
};
// clang-format on

std::vector<double> Values(const std::string& name)
{
    if (name == "illusions")
        return {15.2, 9.8, 22.1, 12.4, 18.9, 7.3, 14.6, 25.0, 11.1, 16.7, 19.4, 13.8};
    if (name == "two")
        return {4.0, 10.0};
    return {-3.5, 2.25, 0.5, -1.75, 4.0, -0.25};
}

void ExpectMatches(const SampleStatistics& s, const SampleCase& r)
{
    EXPECT_EQ(s.n, r.n);
    EXPECT_NEAR(s.mean, r.mean, Estimate);
    EXPECT_NEAR(s.sd, r.sd, Estimate);
    EXPECT_NEAR(s.se, r.se, Estimate);
    EXPECT_NEAR(s.df, r.df, Estimate);
    ASSERT_TRUE(s.ciLow && s.ciHigh);
    EXPECT_NEAR(*s.ciLow, r.ciLow, Interval);
    EXPECT_NEAR(*s.ciHigh, r.ciHigh, Interval);
    ASSERT_TRUE(s.t && s.p && s.dz);
    EXPECT_NEAR(*s.t, r.t, Estimate);
    EXPECT_NEAR(*s.p, r.p, Estimate);
    EXPECT_NEAR(*s.dz, r.dz, Estimate);
}

// Two values (df 1) make a wrong t quantile or a normal quantile in its
// place miss the interval by far; a negative mean checks the two-sided p.
TEST(GroupStatistics, OneSampleMatchesR)
{
    for (const SampleCase& r : RSamples) {
        SCOPED_TRACE(r.name);
        const std::vector<double> values = Values(r.name);
        const SampleResult result = DescribeSample(values);
        ASSERT_TRUE(result.statistics);
        EXPECT_FALSE(result.failure);
        ExpectMatches(*result.statistics, r);
    }
}

// The differences are outward - inward, participant by participant.
TEST(GroupStatistics, PairedMatchesR)
{
    const std::vector<double> inward{138.2, 141.5, 135.0, 144.8, 139.9, 136.4, 142.7, 140.1};
    const std::vector<double> outward{162.4, 158.0, 170.3, 165.1, 159.8, 168.6, 161.2, 166.9};
    // clang-format off
    const SampleCase r = {"paired", 8,       24.2125,  6.7554078866, 2.38839736315, 18.5648376727, 29.8601623273, 10.1375509677,             7, 1.95502595087e-05, 3.58416551694};
    // clang-format on
    const SampleResult result = PairedTest(outward, inward);
    ASSERT_TRUE(result.statistics);
    ExpectMatches(*result.statistics, r);

    // Pairing matters: the same values shuffled within one series give
    // another spread of the differences, the same mean.
    std::vector<double> shuffled = inward;
    std::swap(shuffled[0], shuffled[3]);
    const SampleResult other = PairedTest(outward, shuffled);
    ASSERT_TRUE(other.statistics);
    EXPECT_NEAR(other.statistics->mean, r.mean, 1e-9);
    EXPECT_GT(std::abs(other.statistics->sd - r.sd), 0.1);
}

TEST(GroupStatistics, FewerThanTwoValuesGiveAReason)
{
    for (const std::vector<double>& values : {std::vector<double>{}, std::vector<double>{3.5}}) {
        SCOPED_TRACE(values.size());
        const SampleResult result = DescribeSample(values);
        EXPECT_FALSE(result.statistics);
        EXPECT_EQ(result.failure, GroupFailure::TooFew);
    }
    const std::vector<double> one{1.0};
    EXPECT_EQ(PairedTest(one, one).failure, GroupFailure::TooFew);
}

// Equal values have a mean but no spread: an interval of no width would
// claim the mean exactly, and t, p and dz are undefined. Three times 0.1
// leaves 6e-34 in the squares about its rounded mean.
TEST(GroupStatistics, EqualValuesHaveNoIntervalAndNoTest)
{
    for (const std::vector<double>& values :
         {std::vector<double>{2.5, 2.5, 2.5}, std::vector<double>{0.1, 0.1, 0.1}, std::vector<double>{0.7, 0.7, 0.7}}) {
        SCOPED_TRACE(values[0]);
        const SampleResult result = DescribeSample(values);
        ASSERT_TRUE(result.statistics);
        EXPECT_NEAR(result.statistics->mean, values[0], 1e-15);
        EXPECT_EQ(result.statistics->sd, 0);
        EXPECT_FALSE(result.statistics->ciLow);
        EXPECT_FALSE(result.statistics->ciHigh);
        EXPECT_FALSE(result.statistics->t);
        EXPECT_FALSE(result.statistics->p);
        EXPECT_FALSE(result.statistics->dz);
    }
    const std::vector<double> same{140, 150}, shifted{130, 140};
    const SampleResult paired = PairedTest(same, shifted);
    ASSERT_TRUE(paired.statistics);
    EXPECT_EQ(paired.statistics->mean, 10);
    EXPECT_FALSE(paired.statistics->ciLow);
    EXPECT_FALSE(paired.statistics->p);
}

TEST(GroupStatistics, MisuseThrows)
{
    const std::vector<double> two{1, 2}, three{1, 2, 3}, infinite{1, INFINITY};
    EXPECT_THROW(PairedTest(two, three), std::invalid_argument);
    EXPECT_THROW(DescribeSample(infinite), std::invalid_argument);
}

TEST(GroupStatistics, ReasonInBothLanguages)
{
    SetLanguage(Language::English);
    const std::string english = GroupFailureText(GroupFailure::TooFew);
    SetLanguage(Language::Japanese);
    const std::string japanese = GroupFailureText(GroupFailure::TooFew);
    EXPECT_NE(english.find("two"), std::string::npos);
    EXPECT_NE(japanese, english);
}

} // namespace
} // namespace mlstim
