#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "experiment/stats/statistics.h"

namespace mlstim {

// Scale values by the method of successive categories (Thurstone's law of
// categorical judgment, class D: every condition and every category
// boundary shares one dispersion, the unit of the scale), in Guilford's
// procedure:
//
// 1. The categories are ordered by score, "大いに短い" (-3) lowest. For each
//    condition j and each of the six boundaries k (boundary k lies above the
//    k lowest categories), p[j][k] is the proportion of j's ratings in the
//    categories below it, and z[j][k] the normal deviate of p[j][k].
// 2. A proportion of 0 or 1 has no finite deviate: that cell is left out
//    (never clamped). ProportionRule() says so in words for the output.
// 3. The width between boundaries k and k+1 is the mean of z[j][k+1] -
//    z[j][k] over the conditions that have both cells; the boundaries are
//    these widths added up from the lowest boundary that has any cell. A
//    boundary beyond a width that no condition determines stays unknown.
// 4. A condition's scale value is the mean of t[k] - z[j][k] over its cells
//    at known boundaries; none: unknown.
// 5. The origin is moved to the middle of "同じ長さである" (halfway between
//    boundaries 3 and 4) when both are known, so a positive scale value
//    means "looks longer", as a positive score does; otherwise the lowest
//    known boundary is 0, and origin says so.
struct SuccessiveCategoriesScale {
    std::array<std::optional<double>, 6> boundaries; // [0] is boundary 1
    std::vector<std::optional<double>> scaleValues;  // one per condition
    std::string origin;
};

SuccessiveCategoriesScale ScaleSuccessiveCategories(std::span<const CategoryCounts> conditions);

// How proportions of 0 and 1 are handled, as one sentence for the output.
std::string ProportionRule();

} // namespace mlstim
