/*
 * Settles which texts read as a decimal number and which double they give, with one table of
 * accepted texts and one of refused texts run through both readings, then the positive-only form
 * by itself. A refusal is an empty optional, not a zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "stimulus/str_to_decimal.h"

namespace mlstim {
namespace {

// Both readings, the one of this build and the one the WebAssembly build
// uses, must take exactly the same texts to exactly the same numbers.
std::optional<double> (*const Readings[])(std::string_view) = {TryStrToDecimal, TryStrToDecimalByStrtod};

TEST(StrToDecimal, ReadsSignedFiniteDecimals)
{
    // 1e-310 is below the normal range of a double but can still be held, and 0e-999 is a true
    // zero, so both are accepted.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"57", 57.0}, {"0.25", 0.25}, {"-2.5528", -2.5528}, {".5", 0.5}, {"5.", 5.0}, {"-.5", -0.5},
        {"0", 0.0}, {"-0.0000", -0.0}, {"1e-3", 0.001}, {"2.5E2", 250.0}, {"007.50", 7.5},
        {"179.9999", 179.9999}, {"1e-310", 1e-310}, {"0e-999", 0.0}, {"1.7976931348623157e308", 1.7976931348623157e308},
        {"0.1000000000000000055511151231257827", 0.1},
    };
    for (const auto reading : Readings) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            const std::optional<double> value = reading(c.text);
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, c.value);
            // -0.0 equals 0.0 in the comparison above, so only the sign bit shows whether
            // "-0.0000" kept its minus.
            EXPECT_EQ(std::signbit(*value), std::signbit(c.value));
        }
    }
}

TEST(StrToDecimal, RefusesEverythingElse)
{
    // strtod by itself would take "+5", " 5", "0x10", "inf" and "nan", so a reading built on it
    // has to turn these away itself. 1e999 overflows and 1e-999 would shrink to zero; both are
    // refused rather than rounded.
    const char* texts[] = {
        "", "-", ".", "-.", "+5", " 5", "5 ", "\t5", "--5", "5-", "1e", "1e+", "e5", "0x10", "0X1p3", "x10", "$10",
        "inf", "-inf", "infinity", "nan", "NaN", "1e999", "-1e999", "1e-999", "1,5", "１", "5mm", "1.2.3",
    };
    for (const auto reading : Readings) {
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(reading(text).has_value());
        }
    }
}

TEST(StrToDecimal, PositiveRefusesZeroAndNegatives)
{
    EXPECT_EQ(TryStrToPositiveDecimal("0.25"), 0.25);
    EXPECT_EQ(TryStrToPositiveDecimal("4.9e-324"), 4.9e-324);
    for (const char* text : {"0", "-0", "0.0", "-0.25", "-57", "inf", "abc", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToPositiveDecimal(text).has_value());
    }
}

} // namespace
} // namespace mlstim
