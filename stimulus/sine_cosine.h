#pragma once

#include "stimulus/extended.h"

namespace mlstim {

struct SineCosine {
    Extended sine;
    Extended cosine;
};

// The sine and cosine of x, each correctly rounded to the 64-bit mantissa
// (the representable value nearest the exact one; an exact tie cannot occur
// for x other than 0). x lies below 2^26 in magnitude, which covers every
// radian value formed from a 32-bit angle in degrees.
SineCosine SinCos(const Extended& x);

} // namespace mlstim
