#pragma once

#include <cstdint>

#if !defined(__SIZEOF_INT128__)
#error "mlstim's exact arithmetic needs unsigned __int128: build with GCC or Clang on a 64-bit target or Emscripten"
#endif

// The real arithmetic of the stimulus layouts: a binary floating-point number
// with a sign, a 15-bit exponent and a 64-bit mantissa whose leading bit is
// explicit, every operation rounded to nearest with ties to even. It is
// carried out in integers only, so a fin end that lies near a half pixel
// rounds by the same last bits on every machine, whatever its own floating
// point does. The order of operations is part of the result.
namespace mlstim {

class Extended {
public:
    // The exponent range of a 15-bit biased exponent. No value the drawings
    // form comes near either end; leaving it is checked in debug builds.
    static constexpr std::int32_t MinExponent = -16382;
    static constexpr std::int32_t MaxExponent = 16383;

    constexpr Extended() = default;

    // Every 32-bit integer is exact.
    static Extended FromInt(std::int32_t n);
    // The value (-1)^negative * mantissa * 2^(exponent - 63), mantissa
    // normalised (top bit set) or zero.
    static Extended FromParts(bool negative, std::int32_t exponent, std::uint64_t mantissa);

    bool negative() const { return m_negative; }
    // The power of two of the mantissa's leading bit.
    std::int32_t exponent() const { return m_exponent; }
    std::uint64_t mantissa() const { return m_mantissa; }
    bool isZero() const { return m_mantissa == 0; }

    Extended operator-() const;
    friend Extended operator*(const Extended& a, const Extended& b);
    // The divisor is never zero.
    friend Extended operator/(const Extended& a, const Extended& b);
    // Division by 2, which is exact.
    Extended halved() const;

    friend bool operator==(const Extended&, const Extended&) = default;

private:
    bool m_negative = false;
    std::int32_t m_exponent = 0;
    std::uint64_t m_mantissa = 0;
};

// The value nearest to pi: mantissa C90FDAA22168C235.
Extended Pi();

// x rounded to the nearest integer, ties to even, formed as a 64-bit integer
// of which only the low 32 bits are kept, so 2147483648 becomes -2147483648.
// A value that cannot form a 64-bit integer gives the 64-bit "integer
// indefinite" value, whose low 32 bits are 0.
std::int32_t RoundEven(const Extended& x);

// RoundEven(n / 2): the halves that centre bars and shift figures.
std::int32_t RoundHalf(std::int32_t n);

// The horizontal and vertical extent of a fin of the given length at
// angleDegrees, measured as in a maths textbook (y up).
struct FinOffsets {
    std::int32_t dx;
    std::int32_t dy;
};

// Radians are (a * pi) / 180, multiplied first and divided second; each
// offset is RoundEven(length * cos) and RoundEven(length * sin).
FinOffsets ComputeFinOffsets(std::int32_t finLength, std::int32_t angleDegrees);

} // namespace mlstim
