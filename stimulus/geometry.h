#pragma once

#include <algorithm>
#include <cstdint>

namespace mlstim {

// A pixel position as the drawing calls receive it: any 32-bit values.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(Point, Point) = default;
};

// A box of pixels: left and top inclusive, right and bottom exclusive. The
// 64-bit edges hold any box formed from 32-bit coordinates without overflow.
struct Box {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    constexpr bool isEmpty() const { return left >= right || top >= bottom; }

    constexpr Box intersected(const Box& other) const
    {
        return {std::max(left, other.left), std::max(top, other.top),
                std::min(right, other.right), std::min(bottom, other.bottom)};
    }
};

} // namespace mlstim
