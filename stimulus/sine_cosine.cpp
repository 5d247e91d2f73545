#include "stimulus/sine_cosine.h"

#include <array>
#include <cassert>
#include <initializer_list>
#include <optional>

#include "stimulus/fixed_point.h"
#include "stimulus/pi_bits.h"

// The method: reduce x by the multiple k of pi / 2 nearest to it, using
// enough digits of 2 / pi that the remainder r is known to the working
// precision however close x lies to a multiple; sum the Taylor series of
// sin r and cos r (|r| <= pi / 4) in fixed point; bound the error of the sum
// in units of the last place; and accept the rounded result only when both
// ends of that error interval round to the same value. Otherwise the same
// work is repeated with twice the precision. Since sin x and cos x are never
// exactly halfway between two representable values, that always ends.
namespace mlstim {

namespace {

struct Rounding {
    std::int32_t exponent = 0;
    std::uint64_t mantissa = 0;

    friend bool operator==(const Rounding&, const Rounding&) = default;
};

// A nonzero fixed-point value rounded to nearest, ties to even.
template <int Words>
Rounding Round(const FixedPoint<Words>& y)
{
    const int top = y.highestBit();
    assert(top >= 0);
    Rounding result{top - 64 * y.fractionWords(), y.bitsFrom(top - 63)};
    const int roundBit = top - 64;
    if (roundBit >= 0 && ((y.bitsFrom(roundBit) & 1) != 0)
        && (y.anyBitBelow(roundBit) || (result.mantissa & 1) != 0)) {
        if (++result.mantissa == 0) {
            result.mantissa = std::uint64_t{1} << 63;
            ++result.exponent;
        }
    }
    return result;
}

// The correctly rounded value of a quantity known to lie within `error`
// units of the last place of `y`, if the interval decides it.
template <int Words>
std::optional<Extended> Decided(const FixedPoint<Words>& y, std::uint64_t error, bool negative)
{
    FixedPoint<Words> low = y;
    if (!low.subtractUnits(error) || low.isZero())
        return std::nullopt;
    FixedPoint<Words> high = y;
    high.addUnits(error);
    const Rounding rounded = Round(low);
    if (!(Round(high) == rounded))
        return std::nullopt;
    return Extended::FromParts(negative, rounded.exponent, rounded.mantissa);
}

// 64 bits of a little-endian multiword integer from bit `low` up; bits
// outside it read as 0.
std::uint64_t BitsFrom(const std::uint64_t* words, int count, int low)
{
    const auto at = [&](int i) -> std::uint64_t { return i >= 0 && i < count ? words[i] : 0; };
    const int word = low / 64;
    const int shift = low % 64;
    std::uint64_t result = at(word) >> shift;
    if (shift != 0)
        result |= at(word + 1) << (64 - shift);
    return result;
}

template <int words>
std::optional<SineCosine> Attempt(const Extended& x)
{
    using Fixed = FixedPoint<words>;
    // |x| = m * 2^(e - 63). With L words of 2 / pi as the integer T, so that
    // 2 / pi ~ T * 2^(-64 L), x * 2 / pi ~ m * T * 2^(e - 63 - 64 L). The
    // digits of 2 / pi left out contribute below 2^(e + 1 - 64 L); with
    // e <= 25 and L = words + 1 that is far below the last fraction bit.
    constexpr int digits = words + 1;
    static_assert(digits <= PiBitsWords, "the tables hold the digits of every attempt");
    std::array<std::uint64_t, digits + 1> product{};
    std::uint64_t carry = 0;
    for (int i = 0; i < digits; ++i) {
        const unsigned __int128 t = static_cast<unsigned __int128>(x.mantissa()) * TwoOverPi[digits - 1 - i] + carry;
        product[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    product[digits] = carry;
    const int count = digits + 1;
    const int point = 64 * digits + 63 - x.exponent(); // fraction bits of the product

    // f: the fraction of x * 2 / pi, truncated (below the exact one by less
    // than one unit); quadrant: its integer part modulo 4.
    Fixed fraction;
    for (int i = 0; i < words; ++i)
        fraction.word(i) = BitsFrom(product.data(), count, point - 64 * (words - i));
    std::uint64_t quadrant = BitsFrom(product.data(), count, point) & 3;

    // Round to the nearest multiple: g = f or f - 1, so |g| <= 1/2.
    bool rNegative = false;
    if ((fraction.word(words - 1) >> 63) != 0) {
        Fixed one;
        one.word(words) = 1;
        one.subtract(fraction);
        fraction = one;
        rNegative = true;
        quadrant = (quadrant + 1) & 3;
    }

    // r = g * pi / 2: off by g's unit times pi / 2, the truncated digits of
    // pi / 2 and the product's truncation, together under 4 units.
    Fixed halfPi;
    halfPi.word(words) = 1;
    for (int i = 0; i < words; ++i)
        halfPi.word(i) = HalfPiFraction[words - 1 - i];
    const Fixed r = fraction.times(halfPi);

    // The terms r^i / i!, each computed from the last one with two
    // truncations, so each is off by under 3 units; the first term that
    // comes out as zero bounds what is left of either series by 3 units.
    Fixed sinPlus = r, sinMinus, cosPlus, cosMinus;
    cosPlus.word(words) = 1;
    Fixed term = r;
    std::uint64_t terms = 1;
    for (std::uint64_t i = 2;; ++i) {
        term = term.times(r);
        term.divideBy(i);
        if (term.isZero())
            break;
        ++terms;
        switch (i % 4) {
        case 0: cosPlus.add(term); break;
        case 1: sinPlus.add(term); break;
        case 2: cosMinus.add(term); break;
        default: sinMinus.add(term); break;
        }
    }
    if (sinPlus < sinMinus || cosPlus < cosMinus)
        return std::nullopt;
    Fixed sinR = sinPlus;
    sinR.subtract(sinMinus);
    Fixed cosR = cosPlus;
    cosR.subtract(cosMinus);
    const std::uint64_t error = 4 * terms + 16;

    // sin(k pi/2 + r) and cos(k pi/2 + r) by the quadrant k.
    const bool odd = (quadrant & 1) != 0;
    const Fixed& sinMagnitude = odd ? cosR : sinR;
    const Fixed& cosMagnitude = odd ? sinR : cosR;
    bool sinNegative = odd ? quadrant == 3 : (quadrant == 2) != rNegative;
    const bool cosNegative = odd ? (quadrant == 1) != rNegative : quadrant == 2;
    if (x.negative())
        sinNegative = !sinNegative;

    const std::optional<Extended> sine = Decided(sinMagnitude, error, sinNegative);
    if (!sine)
        return std::nullopt;
    const std::optional<Extended> cosine = Decided(cosMagnitude, error, cosNegative);
    if (!cosine)
        return std::nullopt;
    return SineCosine{*sine, *cosine};
}

} // namespace

SineCosine SinCos(const Extended& x)
{
    const Extended one = Extended::FromInt(1);
    // Below 2^-32 in magnitude, x - sin x < |x|^3 / 6 and 1 - cos x < x^2 / 2
    // are both under half a unit of the last place, so the sine rounds to x
    // and the cosine to 1 (and sin 0 = 0 keeps its sign).
    if (x.isZero() || x.exponent() < -32)
        return {x, one};
    assert(x.exponent() < 26);
    for (const auto attempt : {Attempt<2>, Attempt<4>, Attempt<8>, Attempt<16>, Attempt<32>}) {
        if (const std::optional<SineCosine> result = attempt(x))
            return *result;
    }
    // Not reached for any argument of the domain: the hardest cases need a
    // few hundred bits, and the last attempt works with 2048.
    assert(false);
    return {x, one};
}

} // namespace mlstim
