#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "experiment/conditions.h"

namespace mlstim {

// Conditions of one figure kind that differ in exactly one parameter: a
// series along that parameter, its conditions ordered by that parameter's
// value (ascending). A series has two conditions or more.
struct Series {
    std::size_t parameter = 0; // index into Parameters
    std::vector<ConditionKey> conditions;

    std::int32_t Kind() const { return conditions.front().kind; }
    std::int32_t ValueAt(std::size_t i) const { return conditions[i].values[parameter]; }
};

// Every series among the conditions, ordered by parameter, then by the fixed
// values. A condition belongs to one series for each parameter along which
// another condition differs from it alone. The figure kind never varies
// within a series: series of different kinds are drawn side by side.
std::vector<Series> FindSeries(const std::set<ConditionKey>& conditions);

} // namespace mlstim
