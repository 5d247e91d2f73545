#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "stimulus/extended.h"
#include "stimulus/sine_cosine.h"

namespace mlstim {
namespace {

constexpr std::uint64_t Top = std::uint64_t{1} << 63;

Extended Parts(bool negative, std::int32_t exponent, std::uint64_t mantissa)
{
    return Extended::FromParts(negative, exponent, mantissa);
}

TEST(RoundEven, RoundsHalvesToEvenAndKeepsTheLow32Bits)
{
    const struct {
        const char* name;
        Extended x;
        std::int32_t expected;
    } cases[] = {
        {"0.5", Parts(false, -1, Top), 0},
        {"1.5", Parts(false, 0, 0xC000000000000000), 2},
        {"2.5", Parts(false, 1, 0xA000000000000000), 2},
        {"-0.5", Parts(true, -1, Top), 0},
        {"-1.5", Parts(true, 0, 0xC000000000000000), -2},
        {"75.5", Extended::FromInt(151).halved(), 76},
        {"74.5", Extended::FromInt(149).halved(), 74},
        {"just below 0.5", Parts(false, -2, ~std::uint64_t{0}), 0},
        {"just above 0.5", Parts(false, -1, Top + 1), 1},
        {"just above 2.5", Parts(false, 1, 0xA000000000000001), 3},
        {"-43.3", Extended::FromInt(-433) / Extended::FromInt(10), -43},
        {"43.6", Extended::FromInt(436) / Extended::FromInt(10), 44},
        {"2147483647", Extended::FromInt(INT_MAX), INT_MAX},
        {"2147483648", Parts(false, 31, Top), INT_MIN},
        {"4294967297", Parts(false, 32, 0x8000000080000000), 1},
        {"-2147483649", Parts(true, 31, 0x8000000100000000), INT_MAX},
        {"2^40 + 5", Parts(false, 40, Top | (std::uint64_t{5} << 23)), 5},
        // 2^63 is no 64-bit integer, -2^63 is; both have low 32 bits 0, as
        // has a value that rounds up to 2^63 or lies beyond.
        {"2^63 - 0.5", Parts(false, 62, ~std::uint64_t{0}), 0},
        {"-2^63", Parts(true, 63, Top), 0},
        {"2^63 + 2^31", Parts(false, 63, Top | (std::uint64_t{1} << 31)), 0},
        {"2^100", Parts(false, 100, Top), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundEven(c.x), c.expected) << c.name;
}

TEST(RoundHalf, HalvesExactlyAndRoundsTiesToEven)
{
    const struct {
        std::int32_t n, expected;
    } cases[] = {
        {151, 76}, {149, 74}, {150, 75}, {1, 0}, {3, 2}, {-1, 0}, {-3, -2},
        {INT_MAX, 1073741824}, {INT_MIN, -1073741824}, {INT_MIN + 1, -1073741824},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalf(c.n), c.expected) << c.n;
}

// Values written out from the definition of the format, so that a fault in
// the rounding of a product or quotient shows without a reference library.
TEST(ExtendedArithmetic, RoundsProductsAndQuotientsToNearestEven)
{
    EXPECT_EQ(Pi(), Parts(false, 1, 0xC90FDAA22168C235));
    EXPECT_EQ(Extended::FromInt(1) / Extended::FromInt(3), Parts(false, -2, 0xAAAAAAAAAAAAAAAB));
    EXPECT_EQ(Extended::FromInt(-2) / Extended::FromInt(3), Parts(true, -1, 0xAAAAAAAAAAAAAAAB));
    EXPECT_EQ(Extended::FromInt(INT_MIN), Parts(true, 31, Top));
    // (2^64 - 1)^2 = (2^64 - 2) * 2^64 + 1: one part in 2^64 below the
    // mantissa, rounded away.
    const Extended allOnes = Parts(false, 0, ~std::uint64_t{0});
    EXPECT_EQ(allOnes * allOnes, Parts(false, 1, ~std::uint64_t{0} - 1));
    // (2^63 + 1) * 3 = 3 * 2^63 + 3: exactly half a unit above 3 * 2^63 is
    // 2^0 out of 2^1; the tie goes to the even mantissa.
    const Extended odd = Parts(false, 63, Top + 1);
    EXPECT_EQ(odd * Extended::FromInt(3), Parts(false, 64, 0xC000000000000002));
    EXPECT_EQ(Parts(false, 63, Top + 3) * Extended::FromInt(3), Parts(false, 64, 0xC000000000000004));
    EXPECT_EQ(Extended::FromInt(5).halved(), Parts(false, 1, 0xA000000000000000));
}

// Where a 53-bit double gives another pixel, the 64-bit mantissa decides;
// written out from the last bits of the sine and cosine.
TEST(FinOffsets, FollowTheExtendedPrecisionFormula)
{
    const struct {
        std::int32_t length, angle, dx, dy;
    } cases[] = {
        {50, 150, -43, 25},  {50, 30, 43, 25},    {50, 0, 50, 0},     {50, 180, -50, 0},
        {50, 90, 0, 50},     {50, 210, -43, -25}, {-50, 30, -43, -25}, {0, 30, 0, 0},
        {-2147483647 - 1, 180, INT_MIN, 0},
        {51, 30, 44, 26},    {1, 30, 1, 1},       {1, 60, 0, 1},      {3, 60, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " at " << c.angle);
        const FinOffsets fin = ComputeFinOffsets(c.length, c.angle);
        EXPECT_EQ(fin.dx, c.dx);
        EXPECT_EQ(fin.dy, c.dy);
    }
}

TEST(SineCosine, SmallArgumentsAndZero)
{
    const Extended zero = Extended::FromInt(0);
    EXPECT_EQ(SinCos(zero).sine, zero);
    EXPECT_EQ(SinCos(zero).cosine, Extended::FromInt(1));
    // Below 2^-32 the sine rounds to the argument and the cosine to 1.
    const Extended tiny = Parts(true, -33, 0xFFFFFFFFFFFFFFFF);
    EXPECT_EQ(SinCos(tiny).sine, tiny);
    EXPECT_EQ(SinCos(tiny).cosine, Extended::FromInt(1));
}

} // namespace
} // namespace mlstim
