#include "stimulus/raster.h"

#include <algorithm>
#include <cstdlib>

// A clipped line's stepping state at its first visible step, 2 * dv * first,
// needs up to 66 bits, so it is formed in a 128-bit integer: GCC and Clang
// offer one on 64-bit targets; other compilers are not supported.
#ifndef __SIZEOF_INT128__
#error "mlstim's line drawing needs __int128: build with GCC or Clang on a 64-bit target"
#endif
static_assert(sizeof(__int128) == 16 && static_cast<__int128>(-1) < 0,
              "mlstim's line drawing needs a signed 128-bit __int128 (GCC or Clang)");

namespace mlstim {

namespace {

// Floor division for a positive divisor.
__int128 FloorDiv(__int128 numerator, __int128 divisor)
{
    __int128 quotient = numerator / divisor;
    if (numerator % divisor != 0 && numerator < 0)
        --quotient;
    return quotient;
}

} // namespace

void PaintThinLine(Surface& surface, Point from, Point to, Rgb colour)
{
    const std::int64_t dx = std::int64_t{to.x} - from.x;
    const std::int64_t dy = std::int64_t{to.y} - from.y;
    if (dx == 0 && dy == 0)
        return;

    // Work along the longer axis u, with v the other one.
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t u0 = xMajor ? from.x : from.y;
    const std::int64_t v0 = xMajor ? from.y : from.x;
    const std::int64_t du = xMajor ? dx : dy;
    const std::int64_t dv = xMajor ? dy : dx;
    const std::int64_t uLimit = xMajor ? surface.width() : surface.height();
    const std::int64_t vLimit = xMajor ? surface.height() : surface.width();
    const std::int64_t steps = std::llabs(du);
    const std::int64_t uStep = du > 0 ? 1 : -1;

    // Step i paints u = u0 + uStep * i for 0 <= i < steps; keep the steps whose
    // u lies on the surface.
    std::int64_t first = 0;
    std::int64_t last = steps - 1;
    if (uStep > 0) {
        first = std::max(first, -u0);
        last = std::min(last, uLimit - 1 - u0);
    } else {
        first = std::max(first, u0 - (uLimit - 1));
        last = std::min(last, u0);
    }
    if (first > last)
        return;

    // A level or upright line keeps v0 at every step: its visible steps are a
    // box one pixel thick, filled as one span or column.
    if (dv == 0) {
        if (v0 < 0 || v0 >= vLimit)
            return;
        const std::int64_t firstU = u0 + uStep * first;
        const std::int64_t lastU = u0 + uStep * last;
        const std::int64_t low = std::min(firstU, lastU);
        const std::int64_t high = std::max(firstU, lastU) + 1;
        surface.fillClipped(xMajor ? Box{low, v0, high, v0 + 1} : Box{v0, low, v0 + 1, high}, colour);
        return;
    }

    // The nearest v offset to dv * i / steps, ties to the smaller coordinate,
    // is floor((2 * dv * i + steps - 1) / (2 * steps)). Form it exactly at the
    // first visible step, then carry the remainder along as an error term, so
    // a clipped line keeps the pixels of the whole line.
    const std::int64_t denominator = 2 * steps;
    const __int128 numerator = __int128{2} * dv * first + steps - 1;
    const __int128 quotient = FloorDiv(numerator, denominator);
    std::int64_t offset = static_cast<std::int64_t>(quotient);
    std::int64_t remainder = static_cast<std::int64_t>(numerator - quotient * denominator);
    const std::int64_t increment = 2 * dv;

    std::int64_t u = u0 + uStep * first;
    for (std::int64_t i = first; i <= last; ++i, u += uStep) {
        const std::int64_t v = v0 + offset;
        if (v >= 0 && v < vLimit) {
            if (xMajor)
                surface.setPixel(static_cast<int>(u), static_cast<int>(v), colour);
            else
                surface.setPixel(static_cast<int>(v), static_cast<int>(u), colour);
        }
        remainder += increment;
        if (remainder >= denominator) {
            remainder -= denominator;
            ++offset;
        } else if (remainder < 0) {
            remainder += denominator;
            --offset;
        }
    }
}

} // namespace mlstim
