#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "experiment/stats/group_statistics.h"
#include "experiment/stats/psychometric_fit.h"

namespace mlstim {

// The statistics of one participant's trials of one condition by each of
// the classic methods: the PSE with a 95 % interval, or the reason there is
// none. Pure functions over the lengths presented and the answers given.

// A PSE with its 95 % interval. The interval (and the standard error
// where it is undefined) is absent where the values behind it cannot give
// one: too few of them, or none differing; the estimate's note says which.
struct IntervalEstimate {
    double value = 0;
    std::optional<double> se;
    double df = 0; // of the t quantile, where the interval is a t-interval
    std::optional<double> ciLow;
    std::optional<double> ciHigh;
};

// The difference of two independent means (first minus second) with
// Welch's t-interval and test: the degrees of freedom by Welch and
// Satterthwaite. Absent with fewer than two values on either side; where
// neither side has any spread there is neither interval nor test.
struct MeanDifference {
    double value = 0;
    double se = 0;
    double df = 0;
    std::optional<double> ciLow;
    std::optional<double> ciHigh;
    std::optional<double> t;
    std::optional<double> p; // two-sided
};
std::optional<MeanDifference> WelchDifference(std::span<const double> first, std::span<const double> second);

// Holm's step-down adjustment of a family of p values, in their order:
// sorted ascending, the i-th smallest (from 1) of m becomes
// (m - i + 1) p, never below the one before it, and at most 1. Each is
// compared with the level as it stands; the family's error rate stays at
// that level however the tests depend on each other.
std::vector<double> HolmAdjusted(std::span<const double> p);

// Adjustment: the final lengths of the trials, each with its start's
// direction (ascending: started below the main line and lengthened).
struct AdjustmentSetting {
    double length = 0;
    bool ascending = false;
};
struct AdjustmentStatistics {
    SampleResult all;        // the PSE: the mean of every final setting, t-interval
    SampleResult ascending;  // of the ascending starts alone
    SampleResult descending; // of the descending starts alone
    // The means of each start's settings, from a single setting on, where
    // the samples above need two.
    std::optional<double> ascendingMean;
    std::optional<double> descendingMean;
    std::int64_t ascendingCount = 0, descendingCount = 0;
    // Ascending minus descending: the error of habituation or anticipation
    // that alternating the starts balances out. Its interval and test need
    // MinSettingsPerDirection settings of each start (TooFewPerDirection):
    // with two, Welch's degrees of freedom fall to about 1 and the interval
    // spans hundreds of pixels, which tells a student nothing.
    std::optional<MeanDifference> difference;
};
inline constexpr std::int64_t MinSettingsPerDirection = 3;
bool TooFewPerDirection(const AdjustmentStatistics& statistics);
AdjustmentStatistics AnalyseAdjustment(std::span<const AdjustmentSetting> settings);

// Limits: one series, its presentations in order, each the comparison
// length shown and the answer given ("longer", "equal", "shorter", or any
// texts: only whether an answer differs from the one before counts).
struct LimitsPresentation {
    double length = 0;
    std::string answer;
};
struct LimitsSeries {
    bool descending = false;
    std::vector<LimitsPresentation> presentations;
};

// The series' transition point: the middle between the last presentation
// before the answer changed and the first with the changed answer. Absent
// where the answer never changed (the series ran off its range, or was cut
// short).
std::optional<double> TransitionPoint(std::span<const LimitsPresentation> presentations);

struct LimitsStatistics {
    // One per series given, in their order; absent where the series had no
    // change of answer.
    std::vector<std::optional<double>> transitions;
    // The upper threshold: the mean transition of the descending series;
    // the lower: of the ascending series; each from a single transition on.
    std::optional<double> upperThreshold;
    std::optional<double> lowerThreshold;
    // The same transitions as samples, for their spread (two or more).
    SampleResult upper;
    SampleResult lower;
    // upper - lower, where both have a mean.
    std::optional<double> uncertainty;
    // The PSE at the middle of the interval of uncertainty, (upper +
    // lower) / 2, wherever both thresholds exist. Its t-interval is that of
    // a mean of two independent means: se = sqrt(se_upper^2 + se_lower^2) /
    // 2 on Welch-Satterthwaite df; it needs two transitions on each side
    // and some spread in one of them; noInterval says which is missing.
    std::optional<IntervalEstimate> pse;
    enum class NoInterval { TooFew, NoSpread };
    std::optional<NoInterval> noInterval;
};
LimitsStatistics AnalyseLimits(std::span<const LimitsSeries> series);

// Staircase: one presentation of one of the interleaved tracks, in the
// order they were shown.
struct StaircasePresentation {
    std::int32_t track = 0;
    double length = 0;
    bool comparisonLonger = false; // the answer: the comparison looked longer
    bool reversal = false;         // the answer reversed the track's direction
};

// Marks each presentation whose answer reversed its track's direction, by
// the rule the session halves its steps by (StaircaseReversal): a track's
// first answer is never a reversal. The analysis counts by the answers, not
// by a recorded reversal column, so every file is read by the same rule.
void MarkReversals(std::span<StaircasePresentation> presentations);

// How many reversals of each track are left out of the mean: the first
// ones, while the step is still being halved towards the PSE.
inline constexpr std::int32_t DefaultDiscardedReversals = 4;

struct StaircaseStatistics {
    std::int32_t discarded = 0;  // per track
    std::vector<double> kept;    // the reversals' lengths after those, track by track
    // The mean of the kept reversals' lengths, the classic figure of a
    // staircase, where there is one. It has no interval: successive
    // reversals of a track hover around the same lengths, so the t-interval
    // over them as if independent held the true PSE in only about half of
    // the simulated tracks (bench/method_simulation.cpp).
    std::optional<double> reversalMean;
    // The psychometric function fitted to every presentation of both
    // tracks: the PSE to report, with its profile-likelihood interval. The
    // likelihood of answers is the same whether the lengths were fixed in
    // advance or chosen by the answers before, so the fit suits a
    // staircase as it suits constant stimuli.
    PsychometricResult fit;
};
StaircaseStatistics AnalyseStaircase(std::span<const StaircasePresentation> presentations,
                                     std::int32_t discarded = DefaultDiscardedReversals);

// Constant stimuli and staircases: the presentations as points of the
// psychometric function, one per distinct length.
std::vector<PsychometricPoint> PsychometricPoints(std::span<const StaircasePresentation> presentations);

} // namespace mlstim
