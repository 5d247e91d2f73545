#include "stimulus/extended.h"

#include <cmath>

namespace mlstim {

namespace {

// The long double nearest to pi: mantissa C90FDAA22168C235.
constexpr long double Pi = 3.141592653589793238462643383279502884L;

} // namespace

std::int32_t RoundEven(long double x)
{
    // Every value the drawings hand over is far inside the 64-bit range; a
    // value outside it (or a NaN) cannot be formed as a 64-bit integer, and
    // maps to the 64-bit "integer indefinite" value, whose low 32 bits are 0.
    const long double rounded = ::nearbyintl(x);
    if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L))
        return 0;
    const auto wide = static_cast<std::int64_t>(rounded);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

std::int32_t RoundHalf(std::int32_t n)
{
    return RoundEven(static_cast<long double>(n) / 2.0L);
}

FinOffsets ComputeFinOffsets(std::int32_t finLength, std::int32_t angleDegrees)
{
    const long double radians = (static_cast<long double>(angleDegrees) * Pi) / 180.0L;
    const long double length = finLength;
    const long double cosine = ::cosl(radians);
    const long double sine = ::sinl(radians);
    return {RoundEven(length * cosine), RoundEven(length * sine)};
}

} // namespace mlstim
