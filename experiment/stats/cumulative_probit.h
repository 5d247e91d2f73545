#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace mlstim {

// Ratings of one series at one comparison length: `count` ratings of
// `rating` (1..7, see rating_scale.h) at the comparison length `x` in px.
// Several entries may share a length or a rating; they add up.
struct ProbitObservation {
    double x = 0;
    std::int32_t rating = 0;
    std::int64_t count = 0;
};

// The cumulative probit model of one series. A rating comes from a latent
// value slope * x + e, e standard normal, cut by six ordered boundaries:
//
//     P(rating <= j | x) = Phi(boundary_j - slope * x),   j = 1..6.
//
// Ratings run from 1 "much longer" to 7 "much shorter", the test line judged
// against the comparison, so a longer comparison moves ratings towards 7 and
// the slope of an observer who sees the lengths is positive. The latent
// value is therefore "how much shorter the test looks", in units of the
// judgment's noise.
//
// A category nobody chose carries no information on where its boundaries
// lie: the fit is made over the categories chosen at least once in the
// series (as a cumulative link model with those levels), and a boundary
// j is then the fitted boundary below the highest chosen category <= j.
// So a middle category never chosen gets two equal boundaries (the
// maximum-likelihood value in the limit), and a boundary below every chosen
// category or above every chosen category is absent (-inf or +inf).
struct ProbitFit {
    // Boundaries 1..6 at [0..5]; absent where infinite (see above).
    std::array<std::optional<double>, 6> boundaries;
    double slope = 0;
    // 1 / slope in px: the change of comparison length that moves the
    // latent value by one standard deviation of the judgment's noise.
    double jnd = 0;

    // The ratings chosen at least once, ascending: the fitted model's
    // categories. There are chosen.size() - 1 free boundaries.
    std::vector<std::int32_t> chosen;
    // The covariance (inverse observed information at the maximum) of the
    // free boundaries, in order, and then the slope.
    Eigen::MatrixXd covariance;

    double logLikelihood = 0;
    // Against the saturated model, which gives every distinct length its own
    // probabilities of the chosen categories: 2 (l_saturated - l_model).
    double deviance = 0;
    // Distinct lengths L, chosen categories K: L (K - 1) free probabilities
    // in the saturated model minus the model's K parameters (K - 1
    // boundaries and the slope), so L (K - 1) - K; with all seven categories
    // chosen, 6 L - 7.
    std::int64_t df = 0;
    // The chi-square upper tail of the deviance on df.
    double p = 0;
    std::int32_t iterations = 0;
};

// The point of subjective equality: the comparison length at which the
// test is judged longer (ratings 1-3) as often as shorter (ratings 5-7).
// Under the model that is where the latent value sits at the middle of
// the "same length" category: slope * pse = (boundary_3 + boundary_4) / 2.
struct ProbitPse {
    double value = 0;
    // The standard error by the delta method from the fit's covariance, and
    // the interval pse -+ z(0.975) se it gives.
    double se = 0;
    double deltaLow = 0;
    double deltaHigh = 0;
    // The 95 % profile-likelihood interval, the one to report (ci-low,
    // ci-high): the PSEs p whose best fit with the PSE held at p lies within
    // half the critical value of the maximum log-likelihood (ProbitInterval).
    // Unlike the delta method's it follows the skew of a ratio (the PSE
    // divides by the slope) and need not be symmetric; it may reach beyond
    // the tested lengths.
    double ciLow = 0;
    double ciHigh = 0;
    // How many of the two ends Newton's method could not settle, so that
    // the bracketing found them (FitCumulativeProbit): nearly always none.
    std::int32_t bracketedEnds = 0;
};

// Why there is no fit or no PSE.
enum class ProbitFailure {
    OneCategory,     // all ratings in one category
    TooFewLengths,   // fewer than three distinct comparison lengths
    Separation,      // the categories split the lengths: no finite maximum
    NoConvergence,   // the iterations did not settle
    OneSided,        // never judged longer, or never judged shorter
    PseOutsideRange, // the PSE lies beyond the tested lengths
    UnboundedInterval, // the PSE's profile-likelihood interval has no end
};

// The message for a failure, in the session's language.
std::string ProbitFailureText(ProbitFailure failure);

// The model of one series. Where the fit cannot be made `fit` is absent;
// where it can but has no PSE within the tested lengths, `pse` is absent.
// `failure` says why whenever either is absent.
struct ProbitResult {
    std::optional<ProbitFit> fit;
    std::optional<ProbitPse> pse;
    std::optional<ProbitFailure> failure;
};

// The maximum-likelihood fit by Fisher scoring with step halving, over the
// first boundary, the logarithms of the gaps between successive boundaries
// (so they stay ordered) and the slope. Ratings outside 1..7 and
// non-positive counts are a programming error (std::invalid_argument).
// The PSE's profile-likelihood interval: the PSEs whose best fit lies
// within half a critical value of the maximum log-likelihood, that value
// chi-square(1)'s at the level (as R's confint of a profile, and as the
// psychometric function of two answers takes it), or F(1, n - k)'s for n
// ratings and k parameters. On a participant's few ratings (27 in the ready
// plans) the chi-square interval held the true PSE in about 94 % of
// simulated series, the F one in about 95.5 % (bench/probit_simulation);
// with many ratings the two agree.
enum class ProbitInterval { LikelihoodRatio, SmallSample };

// `level` is the interval's (the one reported is 95 %; other levels serve
// the simulations that measure its coverage).
ProbitResult FitCumulativeProbit(std::span<const ProbitObservation> observations,
                                 ProbitInterval interval = ProbitInterval::LikelihoodRatio, double level = 0.95);

// The probability of each rating 1..7 ([0..6]) at x under a fit.
std::array<double, 7> RatingProbabilities(const ProbitFit& fit, double x);

// The expected score (+3 for rating 1 .. -3 for rating 7) at x under a fit:
// the smooth curve to draw over a series' mean scores.
double ExpectedScore(const ProbitFit& fit, double x);

} // namespace mlstim
