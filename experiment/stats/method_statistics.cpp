/*
 * Turns one participant's trials under adjustment, limits or a staircase into a PSE and, where the
 * data allow, an interval. Adjustment and limits split their values into two groups, describe each
 * with DescribeSample, and join the pair through Combine, which holds the Welch arithmetic for
 * both. Staircases average their late reversals and hand all answers, pooled by length, to
 * FitPsychometric. Nothing is kept between calls, but AnalyseStaircase reads the reversal flags as
 * they stand, so MarkReversals has to run before it on presentations whose flags are not yet set.
 */
#include "experiment/stats/method_statistics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include <boost/math/distributions/students_t.hpp>

#include "experiment/design/staircase_rule.h"

namespace mlstim {

namespace {

// The mean and the squared standard error of a sample of two or more.
struct MeanAndVariance {
    double mean = 0;
    double variance = 0; // of the mean: sd^2 / n
    double n = 0;
};

MeanAndVariance OfSample(const SampleStatistics& s)
{
    return {s.mean, s.se * s.se, static_cast<double>(s.n)};
}

// The t-interval of a + sign * b (scaled by factor) for two independent
// means, on Welch-Satterthwaite df; with no spread on either side there is
// no interval.
IntervalEstimate Combine(const MeanAndVariance& a, const MeanAndVariance& b, double sign, double factor)
{
    IntervalEstimate estimate;
    estimate.value = factor * (a.mean + sign * b.mean);
    // Variances of independent means add whether the means are added or subtracted, so sign plays
    // no part here.
    const double variance = a.variance + b.variance;
    estimate.se = factor * std::sqrt(variance);
    // With zero variance the df below would be 0 / 0. The early return leaves se at 0, df at 0 and
    // both limits empty; callers read an empty ciLow as "no spread".
    if (!(variance > 0))
        return estimate;
    // Needs n of at least 2 on each side. Variances 4 and 4 with n = 5 each give 64 / (4 + 4) = 8
    // df; if one side has no spread, the df falls to the other side's n - 1.
    estimate.df = variance * variance / (a.variance * a.variance / (a.n - 1) + b.variance * b.variance / (b.n - 1));
    const double q = boost::math::quantile(boost::math::students_t(estimate.df), 0.975);
    estimate.ciLow = estimate.value - q * *estimate.se;
    estimate.ciHigh = estimate.value + q * *estimate.se;
    return estimate;
}

// Gives a mean from a single value on, so a group too small for DescribeSample's statistics still
// has one.
std::optional<double> MeanOf(const std::vector<double>& values)
{
    if (values.empty())
        return std::nullopt;
    double sum = 0;
    for (const double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

} // namespace

// Sorts indices, not the values, so each result can be written back to its caller's position. For
// {0.04, 0.01, 0.03} the products in ascending order are 0.03, 0.06 and 0.04; the last is raised
// to 0.06, giving {0.06, 0.03, 0.06}. The values must not be NaN, which would break the ordering
// the sort relies on.
std::vector<double> HolmAdjusted(std::span<const double> p)
{
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable: tied p values keep their order, and so get equal adjusted
    // values through the running maximum whatever their order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(p.size());
    double running = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        running = std::max(running, static_cast<double>(order.size() - i) * p[order[i]]);
        adjusted[order[i]] = std::min(running, 1.0);
    }
    return adjusted;
}

std::optional<MeanDifference> WelchDifference(std::span<const double> first, std::span<const double> second)
{
    const SampleResult a = DescribeSample(first);
    const SampleResult b = DescribeSample(second);
    if (!a.statistics || !b.statistics)
        return std::nullopt;
    const IntervalEstimate estimate = Combine(OfSample(*a.statistics), OfSample(*b.statistics), -1, 1);
    MeanDifference difference{estimate.value, *estimate.se, estimate.df, estimate.ciLow, estimate.ciHigh, {}, {}};
    // A present ciLow implies se > 0 and a positive df, which both the division and the t
    // distribution need.
    if (estimate.ciLow) {
        difference.t = estimate.value / *estimate.se;
        // The complement computes the upper tail directly; 1 - cdf would round a very small p to
        // 0. Doubling the tail beyond |t| makes it two-sided.
        difference.p = 2 * boost::math::cdf(boost::math::complement(boost::math::students_t(estimate.df),
                                                                     std::abs(*difference.t)));
    }
    return difference;
}

AdjustmentStatistics AnalyseAdjustment(std::span<const AdjustmentSetting> settings)
{
    std::vector<double> all, ascending, descending;
    for (const AdjustmentSetting& setting : settings) {
        all.push_back(setting.length);
        (setting.ascending ? ascending : descending).push_back(setting.length);
    }
    AdjustmentStatistics statistics;
    statistics.all = DescribeSample(all);
    statistics.ascending = DescribeSample(ascending);
    statistics.descending = DescribeSample(descending);
    statistics.ascendingMean = MeanOf(ascending);
    statistics.descendingMean = MeanOf(descending);
    statistics.ascendingCount = static_cast<std::int64_t>(ascending.size());
    statistics.descendingCount = static_cast<std::int64_t>(descending.size());
    statistics.difference = WelchDifference(ascending, descending);
    // WelchDifference already answers from two settings a side, so this catches the cases with
    // exactly two on one of them, such as 2 ascending and 5 descending. The value, se and df stay;
    // only the interval and test go. The counts must be filled in before this call.
    if (statistics.difference && TooFewPerDirection(statistics)) {
        statistics.difference->ciLow.reset();
        statistics.difference->ciHigh.reset();
        statistics.difference->t.reset();
        statistics.difference->p.reset();
    }
    return statistics;
}

bool TooFewPerDirection(const AdjustmentStatistics& statistics)
{
    return statistics.ascendingCount < MinSettingsPerDirection || statistics.descendingCount < MinSettingsPerDirection;
}

std::optional<double> TransitionPoint(std::span<const LimitsPresentation> presentations)
{
    // Starting at 1 makes an empty or single-presentation series fall through to nullopt. Only the
    // first change counts: "longer" at 190, "equal" at 180 and "shorter" at 170 give 185, and the
    // second change is ignored.
    for (std::size_t i = 1; i < presentations.size(); ++i) {
        if (presentations[i].answer != presentations[i - 1].answer)
            return (presentations[i - 1].length + presentations[i].length) / 2;
    }
    return std::nullopt;
}

LimitsStatistics AnalyseLimits(std::span<const LimitsSeries> series)
{
    LimitsStatistics statistics;
    std::vector<double> upper, lower;
    for (const LimitsSeries& one : series) {
        const std::optional<double> transition = TransitionPoint(one.presentations);
        // Pushed even when absent, so that the index of a transition stays the index of its
        // series.
        statistics.transitions.push_back(transition);
        if (transition)
            (one.descending ? upper : lower).push_back(*transition);
    }
    statistics.upper = DescribeSample(upper);
    statistics.lower = DescribeSample(lower);
    statistics.upperThreshold = MeanOf(upper);
    statistics.lowerThreshold = MeanOf(lower);
    // With one threshold missing there is no middle to report: uncertainty, pse and noInterval all
    // stay empty.
    if (!statistics.upperThreshold || !statistics.lowerThreshold)
        return statistics;
    statistics.uncertainty = *statistics.upperThreshold - *statistics.lowerThreshold;
    if (statistics.upper.statistics && statistics.lower.statistics) {
        // Sign 1 and factor 0.5 make the sum a midpoint. Thresholds 210 (se 3) and 190 (se 4) give
        // 200 with se 5 / 2 = 2.5.
        statistics.pse =
            Combine(OfSample(*statistics.upper.statistics), OfSample(*statistics.lower.statistics), 1, 0.5);
        if (!statistics.pse->ciLow)
            statistics.noInterval = LimitsStatistics::NoInterval::NoSpread;
    } else {
        statistics.pse = IntervalEstimate{(*statistics.upperThreshold + *statistics.lowerThreshold) / 2, {}, 0, {}, {}};
        statistics.noInterval = LimitsStatistics::NoInterval::TooFew;
    }
    return statistics;
}

std::vector<PsychometricPoint> PsychometricPoints(std::span<const StaircasePresentation> presentations)
{
    // The map pools all tracks by exactly equal length and yields the points in ascending x.
    std::map<double, PsychometricPoint> byLength;
    for (const StaircasePresentation& presentation : presentations) {
        PsychometricPoint& point = byLength[presentation.length];
        point.x = presentation.length;
        ++point.n;
        if (presentation.comparisonLonger)
            ++point.comparison;
    }
    std::vector<PsychometricPoint> points;
    for (const auto& [x, point] : byLength)
        points.push_back(point);
    return points;
}

void MarkReversals(std::span<StaircasePresentation> presentations)
{
    std::map<std::int32_t, int> lastMove; // by track
    for (StaircasePresentation& presentation : presentations) {
        // The direction the answer calls for: a comparison seen as longer asks for a shorter one
        // next, hence -1.
        const int move = presentation.comparisonLonger ? -1 : +1;
        // Tracks are interleaved, so each needs its own last move. A new track's entry starts at
        // 0, which is neither direction. The reference must be read by StaircaseReversal before it
        // is overwritten with the new move.
        int& last = lastMove[presentation.track];
        presentation.reversal = StaircaseReversal(last, move);
        last = move;
    }
}

StaircaseStatistics AnalyseStaircase(std::span<const StaircasePresentation> presentations, std::int32_t discarded)
{
    StaircaseStatistics statistics;
    statistics.discarded = discarded;
    std::map<std::int32_t, std::vector<double>> byTrack;
    for (const StaircasePresentation& presentation : presentations) {
        if (presentation.reversal)
            byTrack[presentation.track].push_back(presentation.length);
    }
    for (const auto& [track, reversals] : byTrack) {
        // A negative count is raised to 0 first, since the cast would turn it into a huge index
        // and drop every reversal. With 4 discarded, a track of 6 reversals contributes its last 2
        // and a track of 4 none.
        for (std::size_t i = static_cast<std::size_t>(std::max(discarded, 0)); i < reversals.size(); ++i)
            statistics.kept.push_back(reversals[i]);
    }
    if (!statistics.kept.empty()) {
        double sum = 0;
        for (const double length : statistics.kept)
            sum += length;
        statistics.reversalMean = sum / static_cast<double>(statistics.kept.size());
    }
    // The fit takes all presentations, including those around the discarded reversals.
    const std::vector<PsychometricPoint> points = PsychometricPoints(presentations);
    statistics.fit = FitPsychometric(points);
    return statistics;
}

} // namespace mlstim
