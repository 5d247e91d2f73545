#include "experiment/stats/cumulative_probit.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <gtest/gtest.h>

#include "language/language.h"

namespace mlstim {
namespace {

constexpr double Estimate = 1e-6;
constexpr double Interval = 1e-4;

// A series as counts of ratings 1..7 at each comparison length.
struct Row {
    double x;
    std::array<std::int64_t, 7> counts;
};

std::vector<ProbitObservation> Observations(const std::vector<Row>& rows)
{
    std::vector<ProbitObservation> observations;
    for (const Row& row : rows) {
        for (std::int32_t r = 1; r <= 7; ++r) {
            if (row.counts[static_cast<std::size_t>(r - 1)] > 0)
                observations.push_back({row.x, r, row.counts[static_cast<std::size_t>(r - 1)]});
        }
    }
    return observations;
}

// The fixtures of tests/r/probit_fixtures.R, by name.
std::vector<Row> Fixture(const std::string& name)
{
    if (name == "typical")
        return {{110, {2, 1, 0, 0, 0, 0, 0}}, {120, {1, 2, 0, 0, 0, 0, 0}}, {130, {0, 2, 1, 0, 0, 0, 0}},
                {140, {0, 1, 2, 0, 0, 0, 0}}, {150, {0, 0, 2, 1, 0, 0, 0}}, {160, {0, 0, 1, 2, 0, 0, 0}},
                {170, {0, 0, 0, 2, 1, 0, 0}}, {180, {0, 0, 0, 0, 2, 1, 0}}, {190, {0, 0, 0, 0, 0, 2, 1}}};
    if (name == "empty_middle")
        return {{110, {1, 2, 0, 0, 0, 0, 0}}, {120, {0, 2, 1, 0, 0, 0, 0}}, {130, {0, 1, 2, 0, 0, 0, 0}},
                {140, {0, 0, 2, 0, 1, 0, 0}}, {150, {0, 0, 2, 0, 1, 0, 0}}, {160, {0, 0, 0, 0, 2, 1, 0}},
                {170, {0, 0, 0, 0, 1, 2, 0}}, {180, {0, 0, 0, 0, 0, 2, 1}}, {190, {0, 0, 0, 0, 0, 1, 2}}};
    if (name == "near_separation")
        return {{110, {3, 0, 0, 0, 0, 0, 0}}, {120, {3, 0, 0, 0, 0, 0, 0}}, {130, {2, 0, 1, 0, 0, 0, 0}},
                {140, {1, 0, 1, 1, 0, 0, 0}}, {150, {0, 0, 1, 1, 1, 0, 0}}, {160, {0, 0, 0, 1, 1, 0, 1}},
                {170, {0, 0, 0, 0, 1, 0, 2}}, {180, {0, 0, 0, 0, 0, 0, 3}}, {190, {0, 0, 0, 0, 0, 0, 3}}};
    if (name == "pooled")
        return {{110, {10, 12, 6, 2, 0, 0, 0}}, {120, {5, 10, 9, 4, 2, 0, 0}}, {130, {2, 6, 9, 7, 4, 2, 0}},
                {140, {0, 2, 6, 9, 8, 4, 1}},   {150, {0, 1, 3, 7, 10, 7, 2}}, {160, {0, 0, 1, 4, 10, 10, 5}},
                {170, {0, 0, 0, 2, 7, 12, 9}},  {180, {0, 0, 0, 1, 4, 11, 14}}, {190, {0, 0, 0, 0, 2, 9, 19}}};
    if (name == "inconsistent")
        return {{110, {2, 0, 0, 0, 1, 0, 0}}, {120, {0, 0, 1, 1, 0, 0, 1}}, {130, {1, 1, 0, 0, 0, 1, 0}},
                {140, {0, 1, 1, 0, 1, 0, 0}}, {150, {1, 0, 0, 2, 0, 0, 0}}, {160, {0, 0, 1, 0, 0, 1, 1}},
                {170, {0, 1, 0, 0, 1, 0, 1}}, {180, {0, 0, 1, 0, 0, 1, 1}}, {190, {0, 0, 0, 0, 1, 1, 1}}};
    return {{130, {0, 2, 2, 0, 0, 0, 0}}, {145, {0, 0, 2, 2, 0, 0, 0}}, {150, {0, 0, 0, 2, 1, 0, 0}},
            {155, {0, 0, 0, 1, 2, 1, 0}}, {170, {0, 0, 0, 0, 1, 2, 1}}};
}

// Printed by tests/r/probit_fixtures.R from ordinal::clm(link = "probit");
// NaN marks a boundary that is absent (no chosen rating on one side).
struct RFit {
    const char* name;
    double slope;
    std::array<double, 6> boundaries;
    double logLikelihood, deviance;
    std::int64_t df;
    double p, pse, se, deltaLow, deltaHigh, profileLow, profileHigh;
};

// clang-format off
const RFit RFits[] = {
    {"typical", 0.162972111799, {18.7245382434,  22.000915333, 25.2485563934, 27.9192565348, 29.6372979144,  31.530947345}, -18.8624329344, 3.35310078083, 47,             1, 163.119359322, 2.40050388588, 158.414458161, 167.824260483, 158.141492881,  167.93187442},
    {"empty_middle", 0.128988145434, {13.6188168008, 16.1348099403, 19.0853121058, 19.0853121058, 21.2837025406, 23.9194741473}, -18.8268006148, 3.28183614173, 39,             1, 147.961752931, 3.68626959924, 140.736797279, 155.186708583, 140.587012018, 155.391305825},
    {"near_separation", 0.133285055274, {17.9980093708, 17.9980093708, 19.3271668852,  20.658349697, 21.9875072113, 21.9875072113}, -14.9916344283, 2.57007764107, 31, 0.999999999997,           150,  2.8630061105, 144.388611136, 155.611388864, 144.123972645, 155.876027355},
    {"pooled", 0.0566560395082, {5.75047571332, 6.70602969895, 7.48200008068, 8.22590628466, 9.11428833548, 10.1929699343}, -369.00302094, 10.3379687797, 47, 0.999999996677, 138.625171312, 1.59921099454, 135.490775359, 141.759567265, 135.411997897, 141.716989019},
    {"inconsistent", 0.0208326438955, {1.93807337431, 2.40640909174, 2.86409443132,  3.1787659688, 3.62590101003, 4.14948684337}, -48.9655147245, 44.1511433053, 47, 0.591268972512, 145.033449197, 11.5526132597, 122.390743281, 167.676155114, 102.425928547, 174.220322372},
    {"uneven", 0.167810753718, {NAN, 21.7663857737, 24.0021415951, 25.7214215899, 27.3413939311, 29.0881549702}, -17.5599481061, 3.57492398012, 19, 0.999955823749, 148.153685277, 2.11769279563, 144.003083667, 152.304286887, 143.568432934, 152.360921893},
};

// The covariance of the typical fit: boundaries 1..6, then the slope.
const double RTypicalCovariance[7][7] = {
    {20.3100198682, 23.3699344662, 26.8864701812,  29.742822147, 31.2774184179, 32.4957737097, 0.173055918155},
    {23.3699344662, 27.5632011595, 31.3922113962, 34.7239693717, 36.5154663252, 37.9378437041, 0.202037589066},
    {26.8864701812, 31.3922113962, 36.3940088706, 39.9647326373, 42.0173211801, 43.6525302153, 0.232469445565},
    { 29.742822147, 34.7239693717, 39.9647326373, 44.5113760307, 46.5306708874, 48.2990061727, 0.257166739133},
    {31.2774184179, 36.5154663252, 42.0173211801, 46.5306708874, 49.1894849765, 50.8373328283, 0.270435399917},
    {32.4957737097, 37.9378437041, 43.6525302153, 48.2990061727, 50.8373328283, 53.2279953645, 0.280969723634},
    {0.173055918155, 0.202037589066, 0.232469445565, 0.257166739133, 0.270435399917, 0.280969723634, 0.00149630145721},
};
// clang-format on

// The table above has every case of the direction of the categories, the
// ordering and merging of the boundaries, the degrees of freedom and the
// delta-method interval: swapping the direction flips the slope's sign,
// a wrong df moves p, an unmerged empty category leaves no finite maximum,
// and the inconsistent observer's skewed profile interval is far from the
// delta method's.
TEST(CumulativeProbit, MatchesR)
{
    for (const RFit& r : RFits) {
        SCOPED_TRACE(r.name);
        const std::vector<ProbitObservation> observations = Observations(Fixture(r.name));
        const ProbitResult result = FitCumulativeProbit(observations);
        ASSERT_TRUE(result.fit);
        ASSERT_TRUE(result.pse) << ProbitFailureText(*result.failure);
        EXPECT_FALSE(result.failure);
        const ProbitFit& fit = *result.fit;
        EXPECT_NEAR(fit.slope, r.slope, Estimate);
        EXPECT_NEAR(fit.jnd, 1 / r.slope, Estimate);
        for (std::size_t j = 0; j < 6; ++j) {
            SCOPED_TRACE(j + 1);
            ASSERT_EQ(fit.boundaries[j].has_value(), !std::isnan(r.boundaries[j]));
            if (fit.boundaries[j]) {
                EXPECT_NEAR(*fit.boundaries[j], r.boundaries[j], Estimate);
            }
        }
        EXPECT_NEAR(fit.logLikelihood, r.logLikelihood, Estimate);
        EXPECT_NEAR(fit.deviance, r.deviance, Estimate);
        EXPECT_EQ(fit.df, r.df);
        EXPECT_NEAR(fit.p, r.p, Estimate);
        EXPECT_NEAR(result.pse->value, r.pse, Estimate);
        EXPECT_NEAR(result.pse->se, r.se, Interval);
        EXPECT_NEAR(result.pse->deltaLow, r.deltaLow, Interval);
        EXPECT_NEAR(result.pse->deltaHigh, r.deltaHigh, Interval);
        EXPECT_NEAR(result.pse->ciLow, r.profileLow, Interval);
        EXPECT_NEAR(result.pse->ciHigh, r.profileHigh, Interval);
    }
}

// Each end of the profile interval is found by Newton's method on the end
// and the constrained fit together or, where that cannot settle, by
// bracketing the profile. Either must give R's ends to the digits R printed
// (the summary files print ten), and Newton's method must settle every end
// it can: a broken Newton step left to the bracketing shows in the count,
// though the ends come out the same. On the inconsistent observer's skewed
// profile Newton's method settles neither end, and the bracketing is
// tested against R.
TEST(CumulativeProbit, ProfileEndsMatchRByNewtonOrBracketing)
{
    for (const RFit& r : RFits) {
        SCOPED_TRACE(r.name);
        const std::vector<ProbitObservation> observations = Observations(Fixture(r.name));
        const ProbitResult result = FitCumulativeProbit(observations);
        ASSERT_TRUE(result.pse) << ProbitFailureText(*result.failure);
        EXPECT_NEAR(result.pse->ciLow, r.profileLow, 1e-9);
        EXPECT_NEAR(result.pse->ciHigh, r.profileHigh, 1e-9);
        EXPECT_EQ(result.pse->bracketedEnds, std::string(r.name) == "inconsistent" ? 2 : 0);
    }
}

TEST(CumulativeProbit, CovarianceMatchesR)
{
    const std::vector<ProbitObservation> observations = Observations(Fixture("typical"));
    const ProbitResult result = FitCumulativeProbit(observations);
    ASSERT_TRUE(result.fit);
    ASSERT_EQ(result.fit->covariance.rows(), 7);
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j)
            EXPECT_NEAR(result.fit->covariance(i, j), RTypicalCovariance[i][j], Interval) << i << ", " << j;
    }
}

// The small-sample interval is the likelihood-ratio one taken at the level
// whose chi-square(1) point is F(1, n - k)'s 95 % point: n the ratings, k the
// boundaries used and the slope (all seven categories in "typical", six in
// "empty_middle"); on the many ratings of "pooled" the two nearly agree.
TEST(CumulativeProbit, SmallSampleIntervalTakesTheFPoint)
{
    struct Case {
        const char* name;
        double ratings;
        double parameters;
    };
    for (const Case c : {Case{"typical", 27, 7}, Case{"empty_middle", 27, 6}, Case{"pooled", 270, 7}}) {
        SCOPED_TRACE(c.name);
        const std::vector<ProbitObservation> observations = Observations(Fixture(c.name));
        const double critical =
            boost::math::quantile(boost::math::fisher_f(1, c.ratings - c.parameters), 0.95);
        const double level = boost::math::cdf(boost::math::chi_squared(1), critical);
        const ProbitResult small = FitCumulativeProbit(observations, ProbitInterval::SmallSample);
        const ProbitResult same = FitCumulativeProbit(observations, ProbitInterval::LikelihoodRatio, level);
        const ProbitResult plain = FitCumulativeProbit(observations);
        ASSERT_TRUE(small.pse && same.pse && plain.pse);
        EXPECT_NEAR(small.pse->ciLow, same.pse->ciLow, 1e-6);
        EXPECT_NEAR(small.pse->ciHigh, same.pse->ciHigh, 1e-6);
        EXPECT_LT(small.pse->ciLow, plain.pse->ciLow);
        EXPECT_GT(small.pse->ciHigh, plain.pse->ciHigh);
        EXPECT_EQ(small.pse->value, plain.pse->value);
    }
}

// At the PSE the test is as likely judged longer (ratings 1-3) as shorter
// (5-7), and the expected score (+3 for rating 1) crosses 0 falling.
TEST(CumulativeProbit, PseBalancesLongerAndShorter)
{
    for (const char* name : {"typical", "empty_middle", "pooled", "uneven"}) {
        SCOPED_TRACE(name);
        const std::vector<ProbitObservation> observations = Observations(Fixture(name));
        const ProbitResult result = FitCumulativeProbit(observations);
        ASSERT_TRUE(result.pse);
        const std::array<double, 7> p = RatingProbabilities(*result.fit, result.pse->value);
        EXPECT_NEAR(p[0] + p[1] + p[2], p[4] + p[5] + p[6], 1e-12);
        double total = 0;
        for (const double q : p)
            total += q;
        EXPECT_NEAR(total, 1, 1e-12);
        EXPECT_GT(ExpectedScore(*result.fit, result.pse->value - 5), 0);
        EXPECT_LT(ExpectedScore(*result.fit, result.pse->value + 5), 0);
    }
}

// Ratings reversed (r -> 8 - r) mirror the model: the slope changes sign,
// the boundaries mirror, the PSE stays where longer and shorter balance.
TEST(CumulativeProbit, ReversedRatingsMirrorTheFit)
{
    const std::vector<ProbitObservation> observations = Observations(Fixture("pooled"));
    std::vector<ProbitObservation> reversed = observations;
    for (ProbitObservation& o : reversed)
        o.rating = 8 - o.rating;
    const ProbitResult forward = FitCumulativeProbit(observations);
    const ProbitResult backward = FitCumulativeProbit(reversed);
    ASSERT_TRUE(forward.pse && backward.pse);
    EXPECT_NEAR(backward.fit->slope, -forward.fit->slope, 1e-8);
    for (std::size_t j = 0; j < 6; ++j)
        EXPECT_NEAR(*backward.fit->boundaries[j], -*forward.fit->boundaries[5 - j], 1e-7);
    EXPECT_NEAR(backward.pse->value, forward.pse->value, 1e-7);
}

// Series with no fit or no PSE give their reason and never a number.
TEST(CumulativeProbit, FailuresGiveReasons)
{
    struct Case {
        const char* name;
        std::vector<Row> rows;
        ProbitFailure failure;
        bool fitted; // whether the model itself is still given
    };
    const std::vector<Case> cases = {
        {"one category", {{110, {0, 0, 0, 3, 0, 0, 0}}, {150, {0, 0, 0, 3, 0, 0, 0}}, {190, {0, 0, 0, 3, 0, 0, 0}}},
         ProbitFailure::OneCategory, false},
        {"two lengths", {{110, {2, 1, 0, 0, 0, 0, 0}}, {190, {0, 0, 0, 0, 1, 1, 1}}}, ProbitFailure::TooFewLengths,
         false},
        {"complete separation",
         {{110, {3, 0, 0, 0, 0, 0, 0}}, {130, {0, 3, 0, 0, 0, 0, 0}}, {150, {0, 0, 0, 3, 0, 0, 0}},
          {170, {0, 0, 0, 0, 0, 3, 0}}, {190, {0, 0, 0, 0, 0, 0, 3}}},
         ProbitFailure::Separation, false},
        // Categories share only the lengths where they meet.
        {"quasi-complete separation",
         {{110, {3, 0, 0, 0, 0, 0, 0}}, {130, {1, 0, 2, 0, 0, 0, 0}}, {150, {0, 0, 1, 2, 0, 0, 0}},
          {170, {0, 0, 0, 1, 0, 2, 0}}, {190, {0, 0, 0, 0, 0, 3, 0}}},
         ProbitFailure::Separation, false},
        {"separation against the usual direction",
         {{110, {0, 0, 0, 0, 0, 0, 3}}, {150, {0, 0, 0, 3, 0, 0, 0}}, {190, {3, 0, 0, 0, 0, 0, 0}}},
         ProbitFailure::Separation, false},
        {"never judged shorter",
         {{110, {2, 1, 0, 0, 0, 0, 0}}, {130, {1, 1, 1, 0, 0, 0, 0}}, {150, {0, 1, 1, 1, 0, 0, 0}},
          {170, {0, 1, 0, 2, 0, 0, 0}}, {190, {0, 0, 1, 2, 0, 0, 0}}},
         ProbitFailure::OneSided, true},
        {"PSE beyond the longest length",
         {{110, {1, 1, 1, 0, 0, 0, 0}}, {120, {0, 2, 1, 0, 0, 0, 0}}, {130, {0, 1, 1, 0, 1, 0, 0}}},
         ProbitFailure::PseOutsideRange, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ProbitObservation> observations = Observations(c.rows);
        const ProbitResult result = FitCumulativeProbit(observations);
        EXPECT_FALSE(result.pse);
        EXPECT_EQ(result.fit.has_value(), c.fitted);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(*result.failure, c.failure);
    }
}

// Two simulated observers on whom the optimiser's long steps, far out on
// the PSE's profile, overflowed the boundaries' gaps until such a step was
// halved: the normal distribution then threw on a NaN. Either way a series
// ends with a PSE inside its interval, or a reason.
TEST(CumulativeProbit, OverflowingStepsAreHalved)
{
    const std::vector<std::vector<Row>> series = {
        {{110, {0, 3, 0, 0, 0, 0, 0}}, {120, {1, 2, 0, 0, 0, 0, 0}}, {130, {1, 0, 1, 1, 0, 0, 0}},
         {140, {0, 0, 1, 0, 2, 0, 0}}, {150, {0, 0, 0, 1, 1, 1, 0}}, {160, {0, 0, 0, 1, 1, 1, 0}},
         {170, {0, 0, 0, 0, 0, 2, 1}}, {180, {0, 0, 0, 0, 0, 2, 1}}, {190, {0, 0, 0, 0, 0, 1, 2}}},
        {{110, {3, 0, 0, 0, 0, 0, 0}}, {120, {3, 0, 0, 0, 0, 0, 0}}, {130, {3, 0, 0, 0, 0, 0, 0}},
         {140, {0, 0, 3, 0, 0, 0, 0}}, {150, {0, 0, 2, 0, 1, 0, 0}}, {160, {0, 0, 1, 0, 1, 0, 1}},
         {170, {0, 0, 0, 0, 1, 1, 1}}, {180, {0, 0, 0, 0, 1, 1, 1}}, {190, {0, 0, 0, 0, 1, 1, 1}}},
    };
    for (std::size_t i = 0; i < series.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<ProbitObservation> observations = Observations(series[i]);
        ProbitResult result;
        ASSERT_NO_THROW(result = FitCumulativeProbit(observations));
        EXPECT_EQ(result.pse.has_value(), !result.failure.has_value());
        if (result.pse) {
            EXPECT_LT(result.pse->ciLow, result.pse->value);
            EXPECT_GT(result.pse->ciHigh, result.pse->value);
        }
    }
}

TEST(CumulativeProbit, ObservationsOutOfRangeThrow)
{
    for (const ProbitObservation& bad : {ProbitObservation{150, 0, 1}, ProbitObservation{150, 8, 1},
                                         ProbitObservation{150, 3, 0}, ProbitObservation{NAN, 3, 1}}) {
        const std::vector<ProbitObservation> observations{{110, 1, 2}, {130, 4, 2}, {190, 7, 2}, bad};
        EXPECT_THROW(FitCumulativeProbit(observations), std::invalid_argument);
    }
}

TEST(CumulativeProbit, EveryReasonInBothLanguages)
{
    for (const ProbitFailure failure :
         {ProbitFailure::OneCategory, ProbitFailure::TooFewLengths, ProbitFailure::Separation,
          ProbitFailure::NoConvergence, ProbitFailure::OneSided, ProbitFailure::PseOutsideRange,
          ProbitFailure::UnboundedInterval}) {
        SetLanguage(Language::English);
        const std::string english = ProbitFailureText(failure);
        SetLanguage(Language::Japanese);
        const std::string japanese = ProbitFailureText(failure);
        EXPECT_FALSE(english.empty());
        EXPECT_FALSE(japanese.empty());
        EXPECT_NE(english, japanese);
    }
}

} // namespace
} // namespace mlstim
