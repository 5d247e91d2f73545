/*
 * Places a bar's inclusive corner pixels about StimulusCentre in wrapping 32-bit arithmetic.
 */
#include "stimulus/bar.h"

#include "stimulus/extended.h"
#include "stimulus/steps.h"
#include "stimulus/wrap.h"

namespace mlstim {

CentredBar LayOutBar(std::int32_t length, std::int32_t width)
{
    // The lengths are held plus one, as 32-bit sums that wrap.
    const std::int32_t heldLength = WrapAdd(length, 1);
    const std::int32_t heldWidth = WrapAdd(width, 1);
    CentredBar bar{};
    // Length 100 is held as 101, whose half 50.5 rounds to the even 50; length 101 gives 102 / 2 =
    // 51, one column further left.
    bar.HalfLength = RoundHalf(heldLength);
    bar.BarLeft = WrapSub(StimulusCentre.x, bar.HalfLength);
    bar.HalfWidth = RoundHalf(heldWidth);
    bar.BarTop = WrapSub(StimulusCentre.y, bar.HalfWidth);
    // The held length is one too long, hence 2, not 1. Length 0 puts the last column one before
    // the first.
    bar.BarRight = WrapSub(WrapAdd(bar.BarLeft, heldLength), 2);
    bar.BarBottom = WrapSub(WrapAdd(bar.BarTop, heldWidth), 2);
    return bar;
}

} // namespace mlstim
