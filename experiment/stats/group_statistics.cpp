/*
 * Reduces per-participant values to a mean, spread, 95 % interval and t-test against 0.
 * DescribeSample does all the arithmetic: PairedTest hands it the differences, and
 * DescribeIllusions calls it once per unit. Too few values come back as a failure in the result,
 * while malformed input throws.
 */
#include "experiment/stats/group_statistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <boost/math/distributions/students_t.hpp>

#include "language/language.h"

namespace mlstim {

std::string GroupFailureText(GroupFailure failure)
{
    switch (failure) {
    case GroupFailure::TooFew:
        return Say("値が 2 つ未満で、ばらつきと検定を計算できません",
                   "fewer than two values: no spread and no test");
    }
    return {};
}

std::string NoSpreadText()
{
    return Say("値がすべて等しく（ばらつき 0）、信頼区間と検定を計算できません",
               "all values are equal (no spread): no interval and no test");
}

SampleResult DescribeSample(std::span<const double> values)
{
    for (const double value : values) {
        // Checked before the size, so even a lone NaN throws instead of returning TooFew.
        if (!std::isfinite(value))
            throw std::invalid_argument("sample value is not finite");
    }
    SampleResult result;
    if (values.size() < 2) {
        result.failure = GroupFailure::TooFew;
        return result;
    }
    SampleStatistics s;
    s.n = static_cast<std::int64_t>(values.size());
    const auto n = static_cast<double>(values.size());
    double sum = 0;
    for (const double value : values)
        sum += value;
    s.mean = sum / n;
    // Two passes: the squares are taken about the mean, not expanded.
    double squares = 0;
    for (const double value : values)
        squares += (value - s.mean) * (value - s.mean);
    // Equal values have no spread, whatever the rounding of their mean
    // leaves in the squares.
    const bool spread = std::any_of(values.begin(), values.end(), [&](double value) { return value != values[0]; });
    // For three values of 0.1 the rounded mean is slightly above 0.1, so the squares are not 0;
    // without the test a tiny sd would give a huge t.
    s.sd = spread ? std::sqrt(squares / (n - 1)) : 0;
    s.se = s.sd / std::sqrt(n);
    s.df = n - 1;
    if (s.sd > 0) {
        const boost::math::students_t distribution(s.df);
        const double q = boost::math::quantile(distribution, 0.975);
        s.ciLow = s.mean - q * s.se;
        s.ciHigh = s.mean + q * s.se;
        s.t = s.mean / s.se;
        // The complement takes the upper tail directly, which keeps precision for a large t where
        // 1 - cdf would round to 0.
        s.p = 2 * boost::math::cdf(boost::math::complement(distribution, std::abs(*s.t)));
        s.dz = s.mean / s.sd;
    }
    result.statistics = s;
    return result;
}

IllusionSamples DescribeIllusions(const std::vector<Illusion>& illusions)
{
    std::vector<double> pixels, percent, millimetres, degrees;
    bool everyViewing = true;
    for (const Illusion& illusion : illusions) {
        pixels.push_back(illusion.pixels);
        // An absent percentage counts as 0, so n stays the same as for pixels.
        percent.push_back(illusion.percent.value_or(0));
        everyViewing = everyViewing && illusion.millimetres && illusion.degrees;
        // One participant without either figure stops the collecting for good; the partial vectors
        // are then never described.
        if (everyViewing) {
            millimetres.push_back(*illusion.millimetres);
            degrees.push_back(*illusion.degrees);
        }
    }
    IllusionSamples samples{DescribeSample(pixels), DescribeSample(percent), std::nullopt, std::nullopt};
    if (everyViewing) {
        samples.millimetres = DescribeSample(millimetres);
        samples.degrees = DescribeSample(degrees);
    }
    return samples;
}

SampleResult PairedTest(std::span<const double> first, std::span<const double> second)
{
    if (first.size() != second.size())
        throw std::invalid_argument("paired series of different lengths");
    std::vector<double> differences(first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        differences[i] = first[i] - second[i];
    // Differences 1, 2, 3 give mean 2, sd 1, df 2 and t = 2 / (1 / sqrt(3)), about 3.46.
    return DescribeSample(differences);
}

} // namespace mlstim
