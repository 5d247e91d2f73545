/*
 * Fits a cumulative-normal curve to two-choice answers by recasting them as two rating categories
 * for FitCumulativeProbit, then restating its boundary and slope as an intercept and slope. The
 * deviance, the JND and the PSE with its interval are taken over from that model, while the
 * standard errors are worked out here from counts pooled by length. A failure is passed on as a
 * code, which PsychometricFailureText puts into words.
 */
#include "experiment/stats/psychometric_fit.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include <boost/math/distributions/normal.hpp>

#include "language/language.h"

namespace mlstim {

namespace {

// The two answers as the cumulative model's outer categories: "test
// longer" is rating 1 (P(rating <= 1) = Phi(boundary - slope x)) and
// "comparison longer" rating 7, so the GLM's intercept is -boundary and
// its slope the model's slope.
constexpr std::int32_t TestLonger = 1;
constexpr std::int32_t ComparisonLonger = 7;

} // namespace

PsychometricResult FitPsychometric(std::span<const PsychometricPoint> points)
{
    std::vector<ProbitObservation> observations;
    std::map<double, std::pair<double, double>> byLength; // comparison, n
    for (const PsychometricPoint& point : points) {
        // A non-finite x is refused too: a NaN key would break the ordering of byLength.
        if (point.n < 0 || point.comparison < 0 || point.comparison > point.n || !std::isfinite(point.x))
            throw std::invalid_argument("psychometric point out of range");
        // Each point becomes up to two weighted observations, and empty ones are left out: 7 of 10
        // gives 7 at rating 7 and 3 at rating 1.
        if (point.comparison > 0)
            observations.push_back({point.x, ComparisonLonger, point.comparison});
        if (point.n > point.comparison)
            observations.push_back({point.x, TestLonger, point.n - point.comparison});
        if (point.n > 0) {
            auto& [comparison, n] = byLength[point.x];
            comparison += static_cast<double>(point.comparison);
            n += static_cast<double>(point.n);
        }
    }
    const ProbitResult model = FitCumulativeProbit(observations);
    PsychometricResult result;
    // Copied before the check below, so the reason survives both when there is no fit and when
    // only the PSE is absent.
    result.failure = model.failure;
    if (!model.fit)
        return result;

    PsychometricFit fit;
    // The chance of the upper category is 1 - Phi(boundary - slope x) = Phi(slope x - boundary),
    // hence the change of sign. A boundary of 10 with slope 0.05 puts the PSE at 200.
    fit.intercept = -*model.fit->boundaries[0];
    fit.slope = model.fit->slope;
    fit.jnd = model.fit->jnd;
    fit.deviance = model.fit->deviance;
    fit.df = model.fit->df;
    fit.p = model.fit->p;

    // The expected information of (intercept, slope): the sum over lengths
    // of n phi(eta)^2 / (P (1 - P)) (1, x)(1, x)'.
    const boost::math::normal_distribution<double> normal;
    double i00 = 0, i01 = 0, i11 = 0;
    for (const auto& [x, counts] : byLength) {
        const double eta = fit.intercept + fit.slope * x;
        const double density = boost::math::pdf(normal, eta);
        const double below = boost::math::cdf(normal, eta);
        // Taken as a complement because 1 - below would round to 0 for a large eta, and the weight
        // would then divide by 0.
        const double above = boost::math::cdf(boost::math::complement(normal, eta));
        // Lengths near the PSE inform most: at eta = 0 each presentation weighs 0.159 / 0.25,
        // about 0.64, and the weight falls off on both sides.
        const double weight = counts.second * density * density / (below * above);
        i00 += weight;
        i01 += weight * x;
        i11 += weight * x * x;
    }
    // Positive only if at least two distinct lengths carry weight; with a single length the two
    // parameters could not be told apart.
    const double determinant = i00 * i11 - i01 * i01;
    const double z = boost::math::quantile(normal, 0.975);
    // Inverting a 2 x 2 matrix swaps its diagonal, so the intercept's variance comes from i11 and
    // the slope's from i00.
    fit.interceptSe = std::sqrt(i11 / determinant);
    fit.slopeSe = std::sqrt(i00 / determinant);
    fit.slopeLow = fit.slope - z * fit.slopeSe;
    fit.slopeHigh = fit.slope + z * fit.slopeSe;
    result.fit = fit;

    // The delta method's standard error of -intercept / slope, from the
    // same expected information (the fit's own is the observed one).
    if (model.pse) {
        // The derivatives of -intercept / slope by the intercept and by the slope. The cross term
        // below is subtracted because the covariance of the two is -i01 / determinant.
        const double a = -1 / fit.slope, b = fit.intercept / (fit.slope * fit.slope);
        const double variance = (a * a * i11 - 2 * a * b * i01 + b * b * i00) / determinant;
        // The limits come from the model's profile likelihood, not from this se, so they need not
        // lie symmetrically about the value.
        result.pse = PsychometricPse{model.pse->value, std::sqrt(variance), model.pse->ciLow, model.pse->ciHigh};
    }
    return result;
}

double ComparisonLongerProbability(const PsychometricFit& fit, double x)
{
    return boost::math::cdf(boost::math::normal_distribution<double>(), fit.intercept + fit.slope * x);
}

std::string PsychometricFailureText(ProbitFailure failure)
{
    switch (failure) {
    case ProbitFailure::OneCategory:
    case ProbitFailure::OneSided:
        return Say("回答がすべて同じで、心理測定関数を当てはめられません",
                   "every answer was the same: the psychometric function cannot be fitted");
    case ProbitFailure::TooFewLengths:
        return Say("比較刺激の長さが 3 種類未満で、心理測定関数を当てはめられません",
                   "fewer than three comparison lengths: the psychometric function cannot be fitted");
    case ProbitFailure::Separation:
        return Say("ある長さを境に回答が完全に分かれており(分離)、傾きが有限に定まりません",
                   "the answers split completely at one length (separation): the slope has no finite estimate");
    case ProbitFailure::NoConvergence:
    case ProbitFailure::PseOutsideRange:
    case ProbitFailure::UnboundedInterval:
        return ProbitFailureText(failure);
    }
    // Reached only by a value outside the cases above. Having no default label lets a compiler
    // warn when an enumerator is added without a text.
    return {};
}

} // namespace mlstim
