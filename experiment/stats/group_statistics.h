#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "experiment/stats/pse.h"

namespace mlstim {

// Figures of a sample of values (one per participant: PSEs, illusions, or
// the differences of paired PSEs): the mean with its spread and 95 %
// t-interval, and the one-sample t-test of the mean against 0.
struct SampleStatistics {
    std::int64_t n = 0;
    double mean = 0;
    double sd = 0; // n - 1 in the denominator
    double se = 0; // sd / sqrt(n)
    double df = 0; // n - 1
    // mean -+ t(0.975, n - 1) se; absent, like the test, when all values
    // are equal (sd = 0): an interval of no width would claim an exact
    // mean (NoSpreadText says why).
    std::optional<double> ciLow;
    std::optional<double> ciHigh;
    // The test against 0 and Cohen's dz = mean / sd; absent when all values
    // are equal (sd = 0), where neither is defined.
    std::optional<double> t;
    std::optional<double> p; // two-sided
    std::optional<double> dz;
};

// Why a sample has no figures.
enum class GroupFailure {
    TooFew, // fewer than two values
};

std::string GroupFailureText(GroupFailure failure);

// Why a sample of equal values (or a difference of two such samples) has
// no interval and no test.
std::string NoSpreadText();

struct SampleResult {
    std::optional<SampleStatistics> statistics;
    std::optional<GroupFailure> failure; // set when statistics is absent
};

// Non-finite values are a programming error (std::invalid_argument).
SampleResult DescribeSample(std::span<const double> values);

// The group figures of the illusions of the participants counted, each
// against 0: in pixels and per cent of the main line (0 where the main
// line has no length), and in mm and degrees only where every participant
// has their pixel pitch and viewing distance recorded.
struct IllusionSamples {
    SampleResult pixels;
    SampleResult percent;
    std::optional<SampleResult> millimetres;
    std::optional<SampleResult> degrees;
};
IllusionSamples DescribeIllusions(const std::vector<Illusion>& illusions);

// The paired t-test of two series measured on the same participants:
// first[i] and second[i] belong to participant i. The figures are those of
// the differences first[i] - second[i] (mean difference, its interval, t
// against 0, dz = mean difference / sd of the differences). Spans of
// different lengths are a programming error (std::invalid_argument).
SampleResult PairedTest(std::span<const double> first, std::span<const double> second);

} // namespace mlstim
