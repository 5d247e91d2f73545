/*
 * Places conditions and category boundaries on a shared scale, computing the normal quantile with
 * the standard library alone. Each condition's counts are accumulated from the lowest score
 * upwards and turned into deviates, with an empty cell where none is finite. Differences between
 * neighbouring cells of a row do not depend on where that condition lies, so averaging them over
 * rows gives the boundary widths. The boundaries in turn locate each condition, and a gap in the
 * data leaves empty optionals in the result, not errors.
 */
#include "experiment/successive_categories.h"

#include <cmath>
#include <numbers>

#include "experiment/language.h"
#include "experiment/rating_scale.h"

namespace mlstim {

namespace {

// The standard normal quantile of p in (0, 1): Acklam's rational
// approximation (relative error below 1.2e-9) refined by one Halley step
// against erfc, which brings it to the double's precision.
double NormalQuantile(double p)
{
    // In all four tables the highest power comes first, as the nested multiplications expect. The
    // denominators' constant term is 1 and is written in the formulas, so b and d are one entry
    // shorter than their degree suggests.
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01,  -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    // Below this probability and above 1 minus it the tail formula takes over from the central
    // one.
    constexpr double low = 0.02425;
    double x;
    if (p < low) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 1 - low) {
        // The central formula is odd in q, so p = 0.5 gives exactly 0.
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        // The upper tail mirrors the lower one: the quantile of p is minus the quantile of 1 - p.
        const double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // Half of erfc(-x / sqrt(2)) is the normal distribution function at x, so e is the error of
    // the estimate measured as a probability.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    // Dividing e by the normal density at x turns it into an error in x, the plain Newton step;
    // the return line adds Halley's correction for curvature.
    const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

} // namespace

std::string ProportionRule()
{
    return Say("累積割合が 0 または 1 のセルは正規偏差が有限でないため、丸めずに除きます",
               "cumulative proportions of 0 or 1 have no finite normal deviate: those cells are left out, not clamped");
}

SuccessiveCategoriesScale ScaleSuccessiveCategories(std::span<const CategoryCounts> conditions)
{
    constexpr std::size_t Boundaries = RatingScale.size() - 1;
    // z[j][k]: the deviate below boundary k + 1 of condition j, when finite.
    std::vector<std::array<std::optional<double>, Boundaries>> z(conditions.size());
    for (std::size_t j = 0; j < conditions.size(); ++j) {
        const std::int64_t n = conditions[j].Total();
        std::int64_t below = 0;
        for (std::size_t k = 0; k < Boundaries; ++k) {
            // The k-th lowest category by score is rating 7 - k.
            below += conditions[j].byRating[RatingScale.size() - 1 - k];
            if (below > 0 && below < n)
                z[j][k] = NormalQuantile(static_cast<double>(below) / static_cast<double>(n));
        }
    }

    SuccessiveCategoriesScale scale;
    std::optional<std::size_t> start;
    // The outer condition ends the search after the first column with a cell, so start is the
    // lowest such boundary whichever row supplies it.
    for (std::size_t k = 0; k < Boundaries && !start; ++k) {
        for (const auto& row : z) {
            if (row[k])
                start = k;
        }
    }
    if (start) {
        scale.boundaries[*start] = 0.0;
        for (std::size_t k = *start; k + 1 < Boundaries; ++k) {
            double sum = 0;
            int count = 0;
            for (const auto& row : z) {
                if (row[k] && row[k + 1]) {
                    sum += *row[k + 1] - *row[k];
                    ++count;
                }
            }
            if (count == 0)
                break;
            // Boundary k is known on each pass: the first was set to 0 above, and each later one
            // by the pass before. The chain stops at the first undetermined width, so the known
            // boundaries are contiguous.
            scale.boundaries[k + 1] = *scale.boundaries[k] + sum / count;
        }
    }

    double origin = 0;
    if (scale.boundaries[2] && scale.boundaries[3]) {
        origin = (*scale.boundaries[2] + *scale.boundaries[3]) / 2;
        scale.origin = Say("0 は「同じ長さである」の中央（境界 3 と 4 の中間）",
                           "0 is the middle of 同じ長さである (halfway between boundaries 3 and 4)");
    } else if (start) {
        // Zero was already given to the start boundary, so origin stays 0 here. A single condition
        // with counts {0, 1, 2, 1, 0, 0, 0} has deviates only at k = 3 and k = 4, and the text
        // names boundary 4.
        scale.origin = Say("0 は境界 " + std::to_string(*start + 1) + "（境界 3 と 4 の両方はわからないため）",
                           "0 is boundary " + std::to_string(*start + 1) + " (boundaries 3 and 4 are not both known)");
    } else {
        scale.origin = Say("境界は 1 つもわかりません: どの条件の評定も 1 つのカテゴリに収まっています",
                           "no boundary is known: every condition's ratings lie in one category");
    }
    for (auto& boundary : scale.boundaries) {
        if (boundary)
            *boundary -= origin;
    }

    for (const auto& row : z) {
        double sum = 0;
        int count = 0;
        for (std::size_t k = 0; k < Boundaries; ++k) {
            // A cell beyond the end of the chain is ignored, so a condition can have finite
            // deviates and still get no scale value.
            if (row[k] && scale.boundaries[k]) {
                sum += *scale.boundaries[k] - *row[k];
                ++count;
            }
        }
        // An entry is pushed even when it is empty, which keeps scaleValues in step with the order
        // of conditions.
        scale.scaleValues.push_back(count ? std::optional<double>(sum / count) : std::nullopt);
    }
    return scale;
}

} // namespace mlstim
