#include <gtest/gtest.h>

#include <climits>

#include "stimulus/extended.h"

namespace mlstim {
namespace {

TEST(RoundEven, RoundsHalvesToEvenAndKeepsTheLow32Bits)
{
    const struct {
        long double x;
        std::int32_t expected;
    } cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {75.5L, 76}, {74.5L, 74},
        {-43.3L, -43}, {43.6L, 44}, {2147483647.0L, INT_MAX}, {2147483648.0L, INT_MIN},
        {4294967297.0L, 1}, {-2147483649.0L, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundEven(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(FinOffsets, FollowTheExtendedPrecisionFormula)
{
    const struct {
        std::int32_t length, angle, dx, dy;
    } cases[] = {
        {50, 150, -43, 25}, {50, 30, 43, 25},  {50, 0, 50, 0},     {50, 180, -50, 0},
        {50, 90, 0, 50},    {50, 210, -43, -25}, {-50, 30, -43, -25}, {0, 30, 0, 0},
        {-2147483647 - 1, 180, INT_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " at " << c.angle);
        const FinOffsets fin = ComputeFinOffsets(c.length, c.angle);
        EXPECT_EQ(fin.dx, c.dx);
        EXPECT_EQ(fin.dy, c.dy);
    }
}

} // namespace
} // namespace mlstim
