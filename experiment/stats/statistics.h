#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace mlstim {

// How often each of the seven categories was chosen, indexed by rating - 1
// (so [0] is "大いに長い", score +3). Scores are small integers, so these
// counts hold everything the mean and the standard deviation need: a
// condition costs the same memory whatever the number of its ratings.
struct CategoryCounts {
    std::array<std::int64_t, 7> byRating{};

    std::int64_t Total() const;
    CategoryCounts& operator+=(const CategoryCounts& other);
    bool operator==(const CategoryCounts&) const = default;
};

// The mean score of some ratings with its spread. Every figure is absent
// where it is undefined: no mean without a rating, no standard deviation
// (n - 1 in the denominator) or standard error below two ratings.
struct ScoreSummary {
    std::int64_t n = 0;
    std::optional<double> mean;
    std::optional<double> sd;
    std::optional<double> se;
};

ScoreSummary Summarize(const CategoryCounts& counts);

} // namespace mlstim
