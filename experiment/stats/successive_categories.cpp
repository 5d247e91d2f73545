/*
 * Turns category counts per condition into positions on one common scale, with Boost supplying the
 * normal quantile. The counts first become a table z of optional deviates, one row per condition,
 * and the later steps read only that table. Boundaries are chained from differences within rows,
 * shifted to their origin, and then compared with z to place the conditions. The shift has to come
 * before that last step, or the scale values would refer to a different zero than the boundaries
 * returned with them.
 */
#include "experiment/stats/successive_categories.h"

#include <cmath>

#include <boost/math/distributions/normal.hpp>

#include "language/language.h"
#include "experiment/design/rating_scale.h"

namespace mlstim {

namespace {

// The standard normal quantile of p in (0, 1).
double NormalQuantile(double p)
{
    return boost::math::quantile(boost::math::normal_distribution<double>(), p);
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
            // The two tests keep the proportion strictly between 0 and 1, and they also skip a
            // condition without ratings, where n is 0. Counts {0, 0, 1, 2, 1, 0, 0} make below run
            // 0, 0, 1, 3, 4, 4, so only k = 2 (0.25) and k = 3 (0.75) get a deviate.
            if (below > 0 && below < n)
                z[j][k] = NormalQuantile(static_cast<double>(below) / static_cast<double>(n));
        }
    }

    SuccessiveCategoriesScale scale;
    std::optional<std::size_t> start;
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
            // Later boundaries stay empty even where some condition spans them, because nothing
            // measures their distance from those already placed.
            if (count == 0)
                break;
            scale.boundaries[k + 1] = *scale.boundaries[k] + sum / count;
        }
    }

    double origin = 0;
    if (scale.boundaries[2] && scale.boundaries[3]) {
        // If the only deviates are -0.674 and 0.674 at these two boundaries, they stand at 0 and
        // 1.349 here, and the shift by 0.674 makes them symmetric about 0.
        origin = (*scale.boundaries[2] + *scale.boundaries[3]) / 2;
        scale.origin = Say("0 は「同じ長さである」の中央（境界 3 と 4 の中間）",
                           "0 is the middle of \"the same length\" (halfway between boundaries 3 and 4)");
    } else if (start) {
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
            if (row[k] && scale.boundaries[k]) {
                sum += *scale.boundaries[k] - *row[k];
                ++count;
            }
        }
        scale.scaleValues.push_back(count ? std::optional<double>(sum / count) : std::nullopt);
    }
    return scale;
}

} // namespace mlstim
