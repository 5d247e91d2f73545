#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mlstim {

// The seven categories of the judgment, in the window's order: rating 1 is
// "much longer" (score +3), rating 7 "much shorter" (score -3).
struct RatingCategory {
    std::int32_t rating;
    std::string_view wording;
    std::int32_t score;
};

inline constexpr std::array<RatingCategory, 7> RatingScale{{
    {1, "大いに長い", 3},
    {2, "長い", 2},
    {3, "わずかに長い", 1},
    {4, "同じ長さである", 0},
    {5, "わずかに短い", -1},
    {6, "短い", -2},
    {7, "大いに短い", -3},
}};

// The category of a rating 1..7, or null.
constexpr const RatingCategory* FindRating(std::int32_t rating)
{
    return rating >= 1 && rating <= 7 ? &RatingScale[static_cast<std::size_t>(rating - 1)] : nullptr;
}

} // namespace mlstim
