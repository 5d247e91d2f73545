/*
 * Checks the statistics computed for psychometric fits, adjustment settings, series of limits and
 * staircases, plus Holm's correction, mostly against reference values from R. Fixture supplies the
 * counts that RFits has matching R results for, and both the psychometric and the staircase tests
 * lean on that pair. The tests are mostly tables of cases: a loop names the case in a trace, runs
 * one analysis and compares the result, including which optional parts are absent. Presence is
 * asserted before an optional is dereferenced, so a missing value ends the test instead of reading
 * an empty optional.
 */
#include "experiment/stats/method_statistics.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mlstim {
namespace {

// Estimate bounds point values, standard errors and test results; Interval, a hundred times wider,
// bounds most interval ends. Both are multiplied by the expected size in ExpectClose.
constexpr double Estimate = 1e-6;
constexpr double Interval = 1e-4;

// The fixtures of tests/r/methods_fixtures.R: per length, k "comparison"
// answers of n.
std::vector<PsychometricPoint> Fixture(const std::string& name)
{
    // The name must match a row of RFits, since the row's expected values hold for exactly these
    // counts. A point reads {length, comparison answers, presentations}, so {145, 3, 10} is 3 of
    // 10.
    if (name == "constant")
        return {{130, 0, 10}, {135, 1, 10}, {140, 1, 10}, {145, 3, 10}, {150, 5, 10},
                {155, 6, 10}, {160, 8, 10}, {165, 9, 10}, {170, 10, 10}};
    // Unequal n, from 1 to 9 presentations a length, 35 in all, so the fit has to weight the
    // lengths by their counts.
    if (name == "staircase")
        return {{140, 0, 1}, {144, 0, 3}, {146, 2, 6}, {148, 4, 9}, {150, 5, 8}, {152, 4, 5}, {154, 2, 2}, {158, 1, 1}};
    // Any name other than the two above ends up here, a misspelt one included. The shares go up
    // and down (2, 5, 1, 6, 6 of 8), which still leaves a fit, but a shallow and uncertain one.
    return {{120, 2, 8}, {135, 5, 8}, {150, 1, 8}, {165, 6, 8}, {180, 6, 8}};
}

// Printed by tests/r/methods_fixtures.R from glm(cbind(k, n - k) ~ x,
// binomial(link = "probit")), its confint.default and a profile of the
// deviance with the PSE held.
struct RFit {
    // Selects the counts through Fixture and also labels a failure, so it has to stay in step with
    // the names tested there.
    const char* name;
    // The rows of RFits are filled by position, so the order of these fields must follow the
    // numbers there. The slope's limits are symmetric around it: for "constant", 0.09977 plus or
    // minus 1.96 times 0.01707 gives 0.0663 and 0.1332.
    double intercept, slope, interceptSe, slopeSe, slopeLow, slopeHigh, deviance;
    // Number of lengths less the two fitted parameters: 9 - 2 = 7 for "constant", 5 - 2 = 3 for
    // "inconsistent".
    std::int64_t df;
    // p is the upper chi-squared tail of the deviance on df, so a small value speaks against the
    // fit. The PSE is -intercept / slope, 15.065 / 0.09977 = 150.99 for "constant". Its profile
    // limits don't follow from pseSe: "inconsistent" has a standard error of 10.3 but limits some
    // 70 away on either side, beyond the lengths that were shown.
    double p, pse, pseSe, profileLow, profileHigh;
};

// clang-format off
const RFit RFits[] = {
    {"constant", -15.0650368648, 0.0997730379191, 2.57952093223, 0.0170710176843, 0.0663144580784, 0.13323161776, 1.67429817135, 7, 0.975655382927, 150.993065651, 1.69959189781, 147.593984859, 154.449276112},
    {"staircase", -41.9945375197, 0.282695614952, 14.6830303358, 0.0987744977204, 0.0891011568286, 0.476290073075, 1.28402859005, 6,  0.9725310757, 148.550367599, 0.846434075507, 146.416352598, 150.554916722},
    {"inconsistent", -2.96847435403, 0.0198059219103, 1.49382357556, 0.00986603675975, 0.000468845191018, 0.0391429986295,  7.6621527916, 3, 0.0535352150958, 149.878120669, 10.3266844544, 80.0775886625, 219.903908953},
};
// clang-format on

// Relative to the size of the value, so that an intercept of -42 and a
// slope of 0.02 are held to the same number of digits.
void ExpectClose(double actual, double expected, double tolerance, const char* what)
{
    // The max with 1 keeps the bound from shrinking for small values: below a magnitude of 1 the
    // tolerance is absolute. An expected -42 is held to about 4.2e-5, an expected 0.02 to 1e-6. A
    // failure is reported at this line, so the label and the caller's trace are what tell which
    // value was off.
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::abs(expected))) << what;
}

// Runs the three fixtures through FitPsychometric and compares every number R printed. An absent
// fit or PSE ends the whole test, so later rows aren't reached; a value that is merely off lets
// the rest go on.
TEST(PsychometricFit, AgreesWithRGlmProbit)
{
    for (const RFit& r : RFits) {
        SCOPED_TRACE(r.name);
        const std::vector<PsychometricPoint> points = Fixture(r.name);
        const PsychometricResult result = FitPsychometric(points);
        ASSERT_TRUE(result.fit);
        ASSERT_TRUE(result.pse);
        // A usable PSE and a failure exclude one another, while a fit and a failure can occur
        // together, as the case of a PSE beyond the lengths shows further down.
        EXPECT_FALSE(result.failure);
        const PsychometricFit& fit = *result.fit;
        ExpectClose(fit.intercept, r.intercept, Estimate, "intercept");
        ExpectClose(fit.slope, r.slope, Estimate, "slope");
        ExpectClose(fit.interceptSe, r.interceptSe, Estimate, "intercept se");
        ExpectClose(fit.slopeSe, r.slopeSe, Estimate, "slope se");
        ExpectClose(fit.slopeLow, r.slopeLow, Interval, "slope low");
        ExpectClose(fit.slopeHigh, r.slopeHigh, Interval, "slope high");
        ExpectClose(fit.deviance, r.deviance, Estimate, "deviance");
        EXPECT_EQ(fit.df, r.df);
        ExpectClose(fit.p, r.p, Estimate, "p");
        ExpectClose(result.pse->value, r.pse, Estimate, "pse");
        ExpectClose(result.pse->se, r.pseSe, Estimate, "pse se");
        ExpectClose(result.pse->ciLow, r.profileLow, Interval, "profile low");
        ExpectClose(result.pse->ciHigh, r.profileHigh, Interval, "profile high");
        // R's PSE goes into our own coefficients here, which ties the curve to the estimate: at
        // -intercept / slope the probit's argument is 0 and the probability one half.
        ExpectClose(ComparisonLongerProbability(fit, r.pse), 0.5, Estimate, "probability at the PSE");
    }
}

// Feeds the same data as 90 points with n = 1 and expects the result of the 9 grouped ones.
// Without pooling by length the coefficients would still agree, but deviance and df would not: 90
// - 2 = 88 degrees of freedom instead of 7.
TEST(PsychometricFit, PointsAtTheSameLengthAddUp)
{
    // The constant fixture split into single presentations, shuffled.
    std::vector<PsychometricPoint> single;
    for (const PsychometricPoint& point : Fixture("constant")) {
        // The first answers of a length become the "comparison" ones: {145, 3, 10} turns into
        // three points with 1 and seven with 0.
        for (std::int64_t i = 0; i < point.n; ++i)
            single.push_back({point.x, i < point.comparison ? 1 : 0, 1});
    }
    // Puts the longest length first, so the result can't rest on points arriving in ascending
    // order.
    std::reverse(single.begin(), single.end());
    const PsychometricResult result = FitPsychometric(single);
    ASSERT_TRUE(result.pse);
    ExpectClose(result.pse->value, RFits[0].pse, Estimate, "pse");
    ExpectClose(result.fit->deviance, RFits[0].deviance, Estimate, "deviance over lengths, not presentations");
    EXPECT_EQ(result.fit->df, RFits[0].df);
}

// Data that can't give a PSE yield a named reason, with or without a fit beside it; counts that
// are impossible throw instead.
TEST(PsychometricFit, NamesWhyThereIsNoFit)
{
    struct Case {
        const char* what;
        std::vector<PsychometricPoint> points;
        // True where the curve itself could be fitted and just its PSE is unusable, so fit and
        // failure are both set.
        bool fitted;
        ProbitFailure failure;
    };
    // In the separated case every answer up to 150 is 0 and every one from 160 on is 1, so the
    // likelihood keeps rising as the slope grows and has no finite maximum. The quasi-complete
    // case has mixed answers at 150 alone, which doesn't help. In the last case the shares reach
    // just 3 of 8 at 160, so the point of one half lies above the longest length.
    const Case cases[] = {
        {"every answer the same", {{140, 0, 5}, {150, 0, 5}, {160, 0, 5}}, false, ProbitFailure::OneCategory},
        {"two lengths", {{140, 1, 5}, {160, 4, 5}}, false, ProbitFailure::TooFewLengths},
        {"complete separation", {{140, 0, 5}, {150, 0, 5}, {160, 5, 5}, {170, 5, 5}}, false, ProbitFailure::Separation},
        {"quasi-complete separation", {{140, 0, 5}, {150, 2, 5}, {160, 5, 5}}, false, ProbitFailure::Separation},
        {"PSE beyond the lengths", {{140, 1, 8}, {150, 2, 8}, {160, 3, 8}}, true, ProbitFailure::PseOutsideRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PsychometricResult result = FitPsychometric(c.points);
        EXPECT_EQ(result.fit.has_value(), c.fitted);
        EXPECT_FALSE(result.pse);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(*result.failure, c.failure);
        EXPECT_FALSE(PsychometricFailureText(*result.failure).empty());
    }
    // Three "comparison" answers out of two presentations are a caller's error, not a property of
    // the data, hence an exception and no ProbitFailure.
    EXPECT_THROW(FitPsychometric(std::vector<PsychometricPoint>{{140, 3, 2}}), std::invalid_argument);
}

// Twelve settings, six from each start, checked as one pool, per start and as a difference with
// Welch's interval and test.
TEST(Adjustment, MeansAndTheDifferenceOfTheStartsAgreeWithR)
{
    const double ascending[] = {141, 146, 139, 144, 143, 140};
    const double descending[] = {149, 152, 147, 155, 150, 148};
    std::vector<AdjustmentSetting> settings;
    // Alternating, as a session presents them.
    for (std::size_t i = 0; i < 6; ++i) {
        // The flag is true for an ascending start. The two kinds alternate, so the analysis has to
        // sort them by flag and not by position.
        settings.push_back({descending[i], false});
        settings.push_back({ascending[i], true});
    }
    const AdjustmentStatistics statistics = AnalyseAdjustment(settings);
    ASSERT_TRUE(statistics.all.statistics);
    ExpectClose(statistics.all.statistics->mean, 146.166666667, Estimate, "mean");
    ASSERT_TRUE(statistics.all.statistics->ciLow && statistics.all.statistics->ciHigh);
    ExpectClose(*statistics.all.statistics->ciLow, 143.020774861, Interval, "ci-low");
    ExpectClose(*statistics.all.statistics->ciHigh, 149.312558473, Interval, "ci-high");
    ASSERT_TRUE(statistics.ascending.statistics && statistics.descending.statistics);
    EXPECT_NEAR(statistics.ascending.statistics->mean, 853.0 / 6, 1e-12);
    EXPECT_NEAR(statistics.descending.statistics->mean, 901.0 / 6, 1e-12);
    ASSERT_TRUE(statistics.difference);
    const MeanDifference& d = *statistics.difference;
    // Ascending minus descending, (853 - 901) / 6 = -8: negative when settings from below end up
    // shorter.
    ExpectClose(d.value, -8, Estimate, "difference");
    ExpectClose(d.se, 1.60900245149, Estimate, "se");
    // Just under the 10 that pooled variances would give, since the two starts' variances differ
    // slightly; this tells Welch's test from the pooled one.
    ExpectClose(d.df, 9.89501503691, Estimate, "Welch df");
    ASSERT_TRUE(d.ciLow && d.ciHigh && d.t && d.p);
    ExpectClose(*d.ciLow, -11.5902434676, Interval, "ci-low");
    ExpectClose(*d.ciHigh, -4.40975653242, Interval, "ci-high");
    ExpectClose(*d.t, -4.97202474279, Estimate, "t");
    ExpectClose(*d.p, 0.000577994852553, Estimate, "p");

    // The means are also offered outside the per-start statistics, where they remain available for
    // starts with too few settings for more.
    EXPECT_NEAR(*statistics.ascendingMean, 853.0 / 6, 1e-12);
    EXPECT_NEAR(*statistics.descendingMean, 901.0 / 6, 1e-12);
}

// Means exist from one setting on; an interval and a test need two
// settings that differ.
TEST(Adjustment, FewOrEqualSettingsHaveMeansButNoInterval)
{
    struct Case {
        const char* what;
        std::vector<AdjustmentSetting> settings;
        // An empty optional means that the analysis must leave that mean out, as it does for a
        // start without settings. The overall mean is dereferenced in the loop, so each case has
        // to give one.
        std::optional<double> ascending, descending, all;
        bool allInterval;
        std::optional<double> difference;
    };
    // Pool and difference follow separate rules. In the first case 150 and 144 differ, so the pool
    // has an interval, but one setting a start gives no difference even though both means exist.
    // In the second the starts are 90 and 150 without spread: the pool again has its interval, and
    // the difference is -60 without one. In the third nothing varies, so the pool loses its
    // interval too.
    const Case cases[] = {
        {"one start of each direction", {{150, false}, {144, true}}, 144, 150, 147, true, std::nullopt},
        {"each start's settings equal", {{150, false}, {90, true}, {150, false}, {90, true}}, 90, 150, 120, true, -60},
        {"every setting equal", {{150, false}, {150, true}, {150, false}, {150, true}}, 150, 150, 150, false, 0},
        {"descending starts only", {{150, false}, {152, false}}, std::nullopt, 151, 151, true, std::nullopt},
        // Two of each start that differ: the difference, but Welch's
        // interval on about one degree of freedom would be [-234, 187].
        {"two settings of each start", {{150, false}, {140, true}, {158, false}, {139, true}}, 139.5, 154, 146.75,
         true, -14.5},
        {"three and two", {{150, false}, {140, true}, {158, false}, {139, true}, {149, true}}, 142.66666666666666,
         154, 147.2, true, 142.66666666666666 - 154},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AdjustmentStatistics statistics = AnalyseAdjustment(c.settings);
        // Compares the optionals whole, so presence and exact value are checked at once; that is
        // why 142.66666666666666 is written to full precision.
        EXPECT_EQ(statistics.ascendingMean, c.ascending);
        EXPECT_EQ(statistics.descendingMean, c.descending);
        ASSERT_TRUE(statistics.all.statistics);
        EXPECT_DOUBLE_EQ(statistics.all.statistics->mean, *c.all);
        EXPECT_EQ(statistics.all.statistics->ciLow.has_value(), c.allInterval);
        EXPECT_EQ(statistics.all.statistics->ciHigh.has_value(), c.allInterval);
        // Asserted, since the skip below looks at the expected side alone and the later lines
        // dereference the actual one.
        ASSERT_EQ(statistics.difference.has_value(), c.difference.has_value());
        if (!c.difference)
            continue;
        // Neither start has any spread, or one has fewer than three
        // settings: no interval, no test.
        EXPECT_TRUE(TooFewPerDirection(statistics));
        // The difference itself is still reported when its interval and test are held back.
        EXPECT_DOUBLE_EQ(statistics.difference->value, *c.difference);
        EXPECT_FALSE(statistics.difference->ciLow);
        EXPECT_FALSE(statistics.difference->ciHigh);
        EXPECT_FALSE(statistics.difference->t);
        EXPECT_FALSE(statistics.difference->p);
    }
}

// Three settings of each start are the fewest that give the difference
// its interval and test.
TEST(Adjustment, ThreeSettingsOfEachStartGiveTheInterval)
{
    // Descending 150, 158, 149 and ascending 140, 139, 145: three a start, with spread in both.
    const std::vector<AdjustmentSetting> settings{{150, false}, {140, true}, {158, false},
                                                  {139, true},  {149, false}, {145, true}};
    const AdjustmentStatistics statistics = AnalyseAdjustment(settings);
    EXPECT_FALSE(TooFewPerDirection(statistics));
    ASSERT_TRUE(statistics.difference);
    EXPECT_TRUE(statistics.difference->ciLow && statistics.difference->ciHigh && statistics.difference->p);
}

// Turns pairs of length and answer into presentations in the order given. Order matters, because a
// transition is looked for between neighbours.
std::vector<LimitsPresentation> Presentations(std::vector<std::pair<double, const char*>> steps)
{
    std::vector<LimitsPresentation> presentations;
    for (const auto& [length, answer] : steps)
        presentations.push_back({length, answer});
    return presentations;
}

// TransitionPoint takes the first two neighbouring presentations whose answers differ and returns
// the midpoint of their lengths; without such a pair it returns nothing.
TEST(Limits, TransitionIsTheMiddleOfTheChange)
{
    struct Case {
        const char* what;
        std::vector<LimitsPresentation> presentations;
        std::optional<double> transition;
    };
    // Any change of answer counts, whatever the two answers are and whichever way the lengths run.
    // From "longer" at 130 to "equal" at 135 gives 132.5; the later change at 137.5 is ignored. A
    // series of one presentation or none has no neighbours to compare.
    const Case cases[] = {
        {"descending, shorter to equal",
         Presentations({{170, "shorter"}, {165, "shorter"}, {160, "shorter"}, {155, "equal"}}), 157.5},
        {"ascending, longer to shorter at once", Presentations({{130, "longer"}, {140, "shorter"}}), 135},
        {"change at the first step", Presentations({{170, "equal"}, {165, "longer"}}), 167.5},
        {"only the first change counts",
         Presentations({{130, "longer"}, {135, "equal"}, {140, "shorter"}}), 132.5},
        {"never changed", Presentations({{130, "longer"}, {135, "longer"}, {140, "longer"}}), std::nullopt},
        {"one presentation", Presentations({{130, "longer"}}), std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TransitionPoint(c.presentations), c.transition);
    }
}

TEST(Limits, ThresholdsAndPseAgreeWithR)
{
    // Transitions: descending 152.5, 157.5, 152.5, 162.5; ascending 137.5,
    // 142.5, 132.5, 142.5, 137.5; and one series that never changed.
    std::vector<LimitsSeries> series;
    // Builds a descending series that changes at the wanted point: 152.5 gives "shorter" at 160
    // and 155 and "equal" at 150, and the midpoint of 155 and 150 is 152.5 again. The leading true
    // marks the series as descending.
    const auto descending = [&](double transition) {
        series.push_back({true, Presentations({{transition + 7.5, "shorter"}, {transition + 2.5, "shorter"},
                                               {transition - 2.5, "equal"}})});
    };
    // The ascending counterpart in two steps: 137.5 gives "longer" at 135 and "equal" at 140.
    const auto ascending = [&](double transition) {
        series.push_back({false, Presentations({{transition - 2.5, "longer"}, {transition + 2.5, "equal"}})});
    };
    descending(152.5);
    ascending(137.5);
    descending(157.5);
    ascending(142.5);
    descending(152.5);
    ascending(132.5);
    descending(162.5);
    ascending(142.5);
    // The ninth series, without a change. It must neither shift the transitions after it nor enter
    // the upper threshold's mean.
    series.push_back({true, Presentations({{170, "shorter"}, {165, "shorter"}})});
    ascending(137.5);

    const LimitsStatistics statistics = AnalyseLimits(series);
    // One entry per series, in the order presented, with an empty one for the series that didn't
    // change. The size is asserted first because the next line indexes into the list.
    ASSERT_EQ(statistics.transitions.size(), 10u);
    EXPECT_FALSE(statistics.transitions[8]);
    ASSERT_TRUE(statistics.upper.statistics && statistics.lower.statistics);
    // Four, although five descending series went in.
    EXPECT_EQ(statistics.upper.statistics->n, 4);
    EXPECT_DOUBLE_EQ(statistics.upper.statistics->mean, 156.25);
    EXPECT_DOUBLE_EQ(statistics.lower.statistics->mean, 138.5);
    ASSERT_TRUE(statistics.uncertainty);
    // Distance between the thresholds, 156.25 - 138.5 = 17.75; the PSE below is their midpoint,
    // 147.375.
    EXPECT_DOUBLE_EQ(*statistics.uncertainty, 17.75);
    ASSERT_TRUE(statistics.pse);
    ExpectClose(statistics.pse->value, 147.375, Estimate, "pse");
    ASSERT_TRUE(statistics.pse->se && statistics.pse->ciLow && statistics.pse->ciHigh);
    // Half the standard error of the sum of the two means, because the PSE is half that sum:
    // sqrt(22.917 / 4 + 17.5 / 5) / 2 = 1.519.
    ExpectClose(*statistics.pse->se, 1.5189771778, Estimate, "se");
    ExpectClose(statistics.pse->df, 6.08253696032, Estimate, "df");
    ExpectClose(*statistics.pse->ciLow, 143.670388188, Interval, "ci-low");
    ExpectClose(*statistics.pse->ciHigh, 151.079611812, Interval, "ci-high");
    EXPECT_FALSE(statistics.noInterval);
    EXPECT_DOUBLE_EQ(*statistics.upperThreshold, 156.25);
    EXPECT_DOUBLE_EQ(*statistics.lowerThreshold, 138.5);
}

// The thresholds and the PSE are means, which exist from one transition
// on each side; the interval needs two on each side and some spread.
TEST(Limits, ThresholdsFromOneTransitionIntervalFromTwoThatDiffer)
{
    // Descending series change at 157.5 (or 162.5), ascending at 142.5.
    const LimitsSeries down{true, Presentations({{160, "shorter"}, {155, "equal"}})};
    const LimitsSeries downHigher{true, Presentations({{165, "shorter"}, {160, "equal"}})};
    const LimitsSeries up{false, Presentations({{140, "longer"}, {145, "equal"}})};
    using NoInterval = LimitsStatistics::NoInterval;
    struct Case {
        const char* what;
        std::vector<LimitsSeries> series;
        std::optional<double> upper, lower, pse;
        // Empty in two situations: the interval exists, or there is no PSE that could have one.
        // The expected PSE tells them apart.
        std::optional<NoInterval> noInterval;
    };
    // The side with fewer transitions decides: two descending and one ascending are still TooFew.
    // Spread on one side is enough, as the fourth case shows: descending 157.5 and 162.5 average
    // 160, ascending stays at 142.5, and the PSE is 151.25 with an interval. With descending
    // series alone the upper threshold stands by itself.
    const Case cases[] = {
        {"one of each direction", {down, up}, 157.5, 142.5, 150, NoInterval::TooFew},
        {"two descending, one ascending", {down, up, down}, 157.5, 142.5, 150, NoInterval::TooFew},
        {"two of each, all equal", {down, up, down, up}, 157.5, 142.5, 150, NoInterval::NoSpread},
        {"two of each, descending differ", {down, up, downHigher, up}, 160, 142.5, 151.25, std::nullopt},
        {"descending only", {down, down}, 157.5, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LimitsStatistics statistics = AnalyseLimits(c.series);
        EXPECT_EQ(statistics.upperThreshold, c.upper);
        EXPECT_EQ(statistics.lowerThreshold, c.lower);
        EXPECT_EQ(statistics.noInterval, c.noInterval);
        ASSERT_EQ(statistics.pse.has_value(), c.pse.has_value());
        // The interval of uncertainty needs both thresholds, just as the PSE does, so the two
        // appear and vanish together.
        EXPECT_EQ(statistics.uncertainty.has_value(), c.pse.has_value());
        if (!c.pse)
            continue;
        EXPECT_DOUBLE_EQ(statistics.pse->value, *c.pse);
        EXPECT_DOUBLE_EQ(*statistics.uncertainty, *c.upper - *c.lower);
        EXPECT_EQ(statistics.pse->ciLow.has_value(), !c.noInterval);
        EXPECT_EQ(statistics.pse->ciHigh.has_value(), !c.noInterval);
        if (!c.noInterval) {
            // Descending 157.5 and 162.5 (se 2.5), ascending without
            // spread: se = 2.5 / 2 on 1 df, t(0.975, 1) = 12.7062047362.
            EXPECT_NEAR(*statistics.pse->se, 1.25, 1e-12);
            // The ascending side has no variance and adds nothing to Welch's df, which leaves the
            // descending side's 2 - 1 = 1.
            EXPECT_NEAR(statistics.pse->df, 1, 1e-12);
            EXPECT_NEAR(*statistics.pse->ciLow, 151.25 - 12.7062047362 * 1.25, 1e-8);
        }
    }
}

// Reversals are read from the answers, track by track: C (the comparison
// looked longer, a move down) and T (a move up). A track's first answer is
// never a reversal, whichever way it goes, and a recorded mark is not
// trusted.
TEST(Staircase, ReversalsAreChangesOfDirectionBetweenTwoMoves)
{
    // Each string has one character per presentation. In "TracksApart" track 1 answers C, T, C and
    // track 2 answers T, T, C; read as one sequence, the fourth T would follow a T just the same,
    // but the second answer would wrongly count as a reversal of the first.
    const struct {
        const char* name;
        // Must be as long as the answers, since one index runs through both.
        std::vector<std::int32_t> tracks;
        const char* answers;
        const char* reversals; // R where the answer reverses its track
    } cases[] = {
        {"FirstAnswerDown", {1, 1, 1, 1}, "CCTC", "..RR"},
        {"FirstAnswerUp", {1, 1, 1}, "TCC", ".R."},
        {"TracksApart", {1, 2, 1, 2, 1, 2}, "CTTTCC", "..R.RR"},
        {"OneAnswer", {2}, "T", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StaircasePresentation> presentations;
        for (std::size_t i = 0; i < c.tracks.size(); ++i)
            presentations.push_back({c.tracks[i], 150, c.answers[i] == 'C', true});
        // Works in place. Every presentation went in marked as a reversal, so the marks that
        // should be absent have to be cleared, not merely left unset.
        MarkReversals(presentations);
        std::string marked;
        for (const StaircasePresentation& presentation : presentations)
            marked += presentation.reversal ? 'R' : '.';
        EXPECT_EQ(marked, c.reversals);
    }
}

// AnalyseStaircase takes the reversal marks as given and doesn't derive them: the first
// presentation of each track is marked here and counts as a reversal, which MarkReversals would
// not allow.
TEST(Staircase, DiscardsTheFirstReversalsOfEachTrack)
{
    // Two tracks interleaved; reversals of track 1 at 150, 146, 152, 148,
    // 151, 149 and of track 2 at 140, 155, 143, 153, 147, 150, 148.
    std::vector<StaircasePresentation> presentations;
    const double one[] = {150, 146, 152, 148, 151, 149};
    const double two[] = {140, 155, 143, 153, 147, 150, 148};
    for (std::size_t i = 0; i < 7; ++i) {
        // Track 1 has six reversals to track 2's seven; without this check the last pass would
        // read past its array.
        if (i < 6)
            presentations.push_back({1, one[i], i % 2 == 0, true});
        presentations.push_back({2, two[i], i % 2 == 1, true});
        // An unmarked presentation after each reversal of track 2. Its length of 149 would show up
        // in the kept list if marks were ignored.
        presentations.push_back({2, 149, false, false});
    }
    const StaircaseStatistics statistics = AnalyseStaircase(presentations);
    // The number dropped per track, not the total: here four from each, eight altogether.
    EXPECT_EQ(statistics.discarded, 4);
    // Grouped by track, with presentation order inside a track: 151 and 149 from track 1, then
    // 147, 150 and 148 from track 2. Their mean is 745 / 5 = 149.
    EXPECT_EQ(statistics.kept, (std::vector<double>{151, 149, 147, 150, 148}));
    ASSERT_TRUE(statistics.reversalMean);
    EXPECT_DOUBLE_EQ(*statistics.reversalMean, 149);

    // Dropping five instead leaves one reversal of track 1 and two of track 2.
    const StaircaseStatistics two_kept = AnalyseStaircase(presentations, 5);
    EXPECT_EQ(two_kept.kept, (std::vector<double>{149, 150, 148}));
}

// The fit pools the presentations of both tracks by length, so splitting the 35 answers between
// them must bring back R's result for the undivided fixture.
TEST(Staircase, FitsEveryPresentationOfBothTracks)
{
    // The staircase fixture as single presentations spread over two tracks.
    std::vector<StaircasePresentation> presentations;
    std::int32_t track = 1;
    for (const PsychometricPoint& point : Fixture("staircase")) {
        for (std::int64_t i = 0; i < point.n; ++i) {
            presentations.push_back({track, point.x, i < point.comparison, false});
            // Alternates between 1 and 2: 3 - 1 = 2, 3 - 2 = 1.
            track = 3 - track;
        }
    }
    const StaircaseStatistics statistics = AnalyseStaircase(presentations);
    ASSERT_TRUE(statistics.fit.pse);
    ExpectClose(statistics.fit.pse->value, RFits[1].pse, Estimate, "pse");
    ExpectClose(statistics.fit.pse->ciLow, RFits[1].profileLow, Interval, "profile low");
    // No presentation is marked as a reversal, so there is no reversal mean, yet the fit above
    // exists: the two estimates don't depend on one another.
    EXPECT_TRUE(statistics.kept.empty());
    EXPECT_FALSE(statistics.reversalMean);
}

// Expected values as R's p.adjust(p, method = "holm") gives them
// (tests/r/holm_fixtures.R): ties, a smaller p lifted by the running
// maximum (0.5 -> 0.6), and values capped at 1.
TEST(Holm, AgreesWithRPAdjust)
{
    struct Family {
        const char* name;
        std::vector<double> p, adjusted;
    };
    // In "mixed" the sorted p values are multiplied by 7, 6, 5 and so on: 0.005 gives 0.035, 0.01
    // gives 0.06, 0.03 gives 0.15. The first 0.04 gives 0.16, the second just 0.12 and is raised
    // to 0.16. In "capped" 0.4 times 3 is cut to 1, and 0.45 times 2 = 0.9 is then raised to that
    // 1. Results stand in the order of the input, not the sorted one.
    const Family families[] = {
        {"mixed", {0.01, 0.04, 0.03, 0.005, 0.04, 0.5, 0.3}, {0.06, 0.16, 0.15, 0.035, 0.16, 0.6, 0.6}},
        {"lifted", {0.02, 0.001, 0.6}, {0.04, 0.003, 0.6}},
        {"single", {0.2}, {0.2}},
        {"tied", {0.04, 0.04, 0.04}, {0.12, 0.12, 0.12}},
        {"capped", {0.4, 0.45, 0.9}, {1, 1, 1}},
        {"empty", {}, {}},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        const std::vector<double> adjusted = HolmAdjusted(family.p);
        ASSERT_EQ(adjusted.size(), family.adjusted.size());
        for (std::size_t i = 0; i < adjusted.size(); ++i) {
            EXPECT_NEAR(adjusted[i], family.adjusted[i], 1e-12) << i;
            // Never below the raw p, never above 1, and in the raw p's order.
            EXPECT_GE(adjusted[i], family.p[i]);
            EXPECT_LE(adjusted[i], 1.0);
            // Compares every pair both ways. Tied raw values meet the condition in either
            // direction, so their adjusted values must be exactly equal.
            for (std::size_t j = 0; j < adjusted.size(); ++j) {
                if (family.p[j] <= family.p[i]) {
                    EXPECT_LE(adjusted[j], adjusted[i]) << j << " against " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace mlstim
