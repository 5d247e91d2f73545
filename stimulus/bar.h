#pragma once

#include <cstdint>

#include "stimulus/geometry.h"

namespace mlstim {

// A bar of `length` columns and `width` rows laid out about StimulusCentre.
// Halves round to even, so as the length grows by one pixel at a time the
// bar grows twice at its left end, then twice at its right end.
struct CentredBar {
    std::int32_t HalfLength;
    std::int32_t HalfWidth;
    std::int32_t BarLeft;   // first column
    std::int32_t BarTop;    // first row
    std::int32_t BarRight;  // last column
    std::int32_t BarBottom; // last row

    Point first() const { return {BarLeft, BarTop}; }
    Point last() const { return {BarRight, BarBottom}; }
};

CentredBar LayOutBar(std::int32_t length, std::int32_t width);

} // namespace mlstim
