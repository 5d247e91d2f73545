#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "experiment/stats/cumulative_probit.h"

namespace mlstim {

// Two-alternative answers at one comparison length: of `n` presentations,
// `comparison` were answered "the comparison looks longer" (the rest "the
// test looks longer"). Several points may share a length; they add up.
struct PsychometricPoint {
    double x = 0;
    std::int64_t comparison = 0;
    std::int64_t n = 0;
};

// The cumulative-normal psychometric function of a constant-stimuli or
// staircase series, fitted by maximum likelihood:
//
//     P(comparison looks longer | x) = Phi(intercept + slope x),
//
// the probit model of a binomial GLM. It is the cumulative probit model
// (cumulative_probit.h) with two categories, "test longer" and "comparison
// longer", and is fitted by that code; the figures below are the GLM's.
struct PsychometricFit {
    double intercept = 0;
    double slope = 0;
    // Standard errors from the expected (Fisher) information at the
    // maximum, as a binomial GLM reports them, and the slope's 95 % Wald
    // interval slope -+ z(0.975) se.
    double interceptSe = 0;
    double slopeSe = 0;
    double slopeLow = 0;
    double slopeHigh = 0;
    // 1 / slope in px: the change of comparison length from the PSE to
    // where the comparison is judged longer 84 % of the time.
    double jnd = 0;
    // Against the saturated model (each distinct length its own
    // probability): the GLM's residual deviance on L - 2 df, and its
    // chi-square upper tail.
    double deviance = 0;
    std::int64_t df = 0;
    double p = 0;
};

// The PSE -intercept / slope, where either answer is as likely, with its
// 95 % profile-likelihood interval (ci-low, ci-high, the one to report) and
// the delta method's standard error beside it.
struct PsychometricPse {
    double value = 0;
    double se = 0;
    double ciLow = 0;
    double ciHigh = 0;
};

// Where `fit` or `pse` is absent, `failure` says why (the reasons of the
// cumulative probit model; OneSided cannot occur with two answers).
struct PsychometricResult {
    std::optional<PsychometricFit> fit;
    std::optional<PsychometricPse> pse;
    std::optional<ProbitFailure> failure;
};

// Negative counts, or more "comparison" answers than presentations, are a
// programming error (std::invalid_argument). Points with n = 0 are ignored.
PsychometricResult FitPsychometric(std::span<const PsychometricPoint> points);

// Phi(intercept + slope x): the curve to draw over the proportions.
double ComparisonLongerProbability(const PsychometricFit& fit, double x);

// A failure in the words of two answers ("all answers were the same"), in
// the session's language.
std::string PsychometricFailureText(ProbitFailure failure);

} // namespace mlstim
