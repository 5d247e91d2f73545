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
// The analysis also tells the plans apart: the same stimulus shown by two
// plans is two conditions unless the plans are pooled. The plan is a small
// number, the index of its file name in the tally's list, so that the key
// stays cheap to copy and compare.
struct ConditionKey {
    std::int32_t kind = 0;
    ParameterValues values{};
    std::int32_t plan = 0;

    bool operator==(const ConditionKey&) const = default;
    // By kind, then by the values in order, then by plan: one stimulus's
    // plans side by side (written out: the browser's C++ library has no
    // three-way comparison of arrays).
    std::strong_ordering operator<=>(const ConditionKey& other) const
    {
        if (kind != other.kind)
            return kind <=> other.kind;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] != other.values[i])
                return values[i] <=> other.values[i];
        }
        return plan <=> other.plan;
    }
};

// "inward main-length=150 ... comp-width=1": the condition as one line.
std::string ConditionText(const ConditionKey& key);

} // namespace mlstim
