#pragma once

#include <cstdint>

// Extended-precision (x87 80-bit long double) arithmetic of the stimulus
// layouts. Each operation is rounded to nearest, ties to even; the order of
// operations is part of the result, because a fin end that lies near a half
// pixel rounds by the last bits.
namespace mlstim {

// x rounded to the nearest integer, ties to even; only the low 32 bits of the
// 64-bit result are kept, so 2147483648 becomes -2147483648.
std::int32_t RoundEven(long double x);

// RoundEven(n / 2): the halves that centre bars and shift figures.
std::int32_t RoundHalf(std::int32_t n);

// The horizontal and vertical extent of a fin of the given length at
// angleDegrees, measured as in a maths textbook (y up).
struct FinOffsets {
    std::int32_t dx;
    std::int32_t dy;
};

// Radians are (a * pi) / 180, multiplied first and divided second; the
// cosine is taken before the sine.
FinOffsets ComputeFinOffsets(std::int32_t finLength, std::int32_t angleDegrees);

} // namespace mlstim
