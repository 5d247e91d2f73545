#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "experiment/plan.h"

namespace mlstim {

// One stimulus as the drawing sees it: the figure kind and the twelve
// parameters' converted values, in the order of Parameters (as the results
// reader fills ResultRow::kindIndex and values). Two texts that convert
// alike ("0x10" and "16", "inward" and "0") are the same condition.
struct ConditionKey {
    std::int32_t kind = 0;
    ParameterValues values{};

    auto operator<=>(const ConditionKey&) const = default;
};

// "inward main-length=150 ... comp-width=1": the condition as one line.
std::string ConditionText(const ConditionKey& key);

} // namespace mlstim
