#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "experiment/design/plan.h"

namespace mlstim {

// One stimulus as the drawing sees it: the figure kind and the twelve
// parameters' converted values, in the order of Parameters (as the results
// reader fills ResultRow::kindIndex and values). Two texts that convert
// alike ("0x10" and "16", "inward" and "0") are the same condition.
struct ConditionKey {
    std::int32_t kind = 0;
    ParameterValues values{};

    bool operator==(const ConditionKey&) const = default;
    // By kind, then by the values in order (written out: the browser's C++
    // library has no three-way comparison of arrays).
    std::strong_ordering operator<=>(const ConditionKey& other) const
    {
        if (kind != other.kind)
            return kind <=> other.kind;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] != other.values[i])
                return values[i] <=> other.values[i];
        }
        return std::strong_ordering::equal;
    }
};

// "inward main-length=150 ... comp-width=1": the condition as one line.
std::string ConditionText(const ConditionKey& key);

} // namespace mlstim
