#include "stimulus/extended.h"

#include <bit>
#include <cassert>

#include "stimulus/sine_cosine.h"

namespace mlstim {

namespace {

using Wide = unsigned __int128;

int LeadingBit(Wide value)
{
    const auto high = static_cast<std::uint64_t>(value >> 64);
    if (high != 0)
        return 127 - std::countl_zero(high);
    return 63 - std::countl_zero(static_cast<std::uint64_t>(value));
}

// The value (-1)^negative * (wide + a fraction below it) * 2^scale, rounded
// to nearest, ties to even. `sticky` says that something nonzero lies below
// the last bit of `wide`; a caller that sets it hands over at least 66
// significant bits, so the round bit is among them.
Extended Rounded(bool negative, Wide wide, std::int32_t scale, bool sticky)
{
    if (wide == 0)
        return Extended::FromParts(negative, 0, 0);
    const int top = LeadingBit(wide);
    std::int32_t exponent = top + scale;
    std::uint64_t mantissa;
    if (top <= 63) {
        assert(!sticky);
        mantissa = static_cast<std::uint64_t>(wide) << (63 - top);
    } else {
        const int dropped = top - 63;
        mantissa = static_cast<std::uint64_t>(wide >> dropped);
        const Wide rest = wide & ((Wide{1} << dropped) - 1);
        const Wide half = Wide{1} << (dropped - 1);
        const bool up = rest > half || (rest == half && (sticky || (mantissa & 1) != 0));
        if (up && ++mantissa == 0) {
            mantissa = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return Extended::FromParts(negative, exponent, mantissa);
}

} // namespace

Extended Extended::FromInt(std::int32_t n)
{
    const bool negative = n < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(n))
                                             : static_cast<std::uint64_t>(n);
    return Rounded(negative, magnitude, 0, false);
}

Extended Extended::FromParts(bool negative, std::int32_t exponent, std::uint64_t mantissa)
{
    Extended x;
    x.m_negative = negative;
    if (mantissa != 0) {
        assert(mantissa >> 63 == 1);
        assert(exponent >= MinExponent && exponent <= MaxExponent);
        x.m_exponent = exponent;
        x.m_mantissa = mantissa;
    }
    return x;
}

Extended Extended::operator-() const
{
    Extended x = *this;
    x.m_negative = !m_negative;
    return x;
}

Extended operator*(const Extended& a, const Extended& b)
{
    const bool negative = a.m_negative != b.m_negative;
    const Wide product = Wide{a.m_mantissa} * b.m_mantissa;
    return Rounded(negative, product, (a.m_exponent - 63) + (b.m_exponent - 63), false);
}

Extended operator/(const Extended& a, const Extended& b)
{
    assert(!b.isZero());
    const bool negative = a.m_negative != b.m_negative;
    if (a.isZero())
        return Extended::FromParts(negative, 0, 0);
    // a / b = (a.mantissa * 2^64 / b.mantissa) * 2^(ea - eb - 64). The
    // quotient has 64 or 65 bits; two more from the remainder make sure the
    // round bit is known, and what is left over is the sticky part.
    const Wide numerator = Wide{a.m_mantissa} << 64;
    const Wide quotient = numerator / b.m_mantissa;
    const Wide remainder = (numerator % b.m_mantissa) << 2;
    const Wide extended = (quotient << 2) | (remainder / b.m_mantissa);
    const bool sticky = remainder % b.m_mantissa != 0;
    return Rounded(negative, extended, a.m_exponent - b.m_exponent - 66, sticky);
}

Extended Extended::halved() const
{
    if (isZero())
        return *this;
    return FromParts(m_negative, m_exponent - 1, m_mantissa);
}

Extended Pi()
{
    return Extended::FromParts(false, 1, 0xC90FDAA22168C235);
}

std::int32_t RoundEven(const Extended& x)
{
    // From 2^63 up, no rounded value is a 64-bit integer except -2^63, and
    // both that and the "integer indefinite" value have low 32 bits 0.
    if (x.isZero() || x.exponent() < -1 || x.exponent() >= 63)
        return 0;
    // 0.5 <= |x| < 2^63: shift the binary point to the right place.
    const int fractionBits = 63 - x.exponent(); // 1 to 64
    const Wide scaled = Wide{x.mantissa()} << (64 - fractionBits);
    auto magnitude = static_cast<std::uint64_t>(scaled >> 64);
    const auto fraction = static_cast<std::uint64_t>(scaled);
    constexpr std::uint64_t Half = std::uint64_t{1} << 63;
    if (fraction > Half || (fraction == Half && (magnitude & 1) != 0))
        ++magnitude; // at most 2^63, whose low 32 bits are 0 either way
    const std::uint64_t wide = x.negative() ? 0 - magnitude : magnitude;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

std::int32_t RoundHalf(std::int32_t n)
{
    return RoundEven(Extended::FromInt(n).halved());
}

FinOffsets ComputeFinOffsets(std::int32_t finLength, std::int32_t angleDegrees)
{
    const Extended radians = (Extended::FromInt(angleDegrees) * Pi()) / Extended::FromInt(180);
    const SineCosine angle = SinCos(radians);
    const Extended length = Extended::FromInt(finLength);
    return {RoundEven(length * angle.cosine), RoundEven(length * angle.sine)};
}

} // namespace mlstim
