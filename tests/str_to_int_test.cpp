/*
 * Runs the same texts through three ways of reading a 32-bit integer, which agree on accepted text
 * and differ on refusal: StrToInt throws EConvertError, TryStrToInt gives an empty optional and
 * StrToIntOrZero gives 0. A 0 from the last therefore does not tell "0" from a refused text.
 */
#include <gtest/gtest.h>

#include <string>

#include "stimulus/str_to_int.h"

namespace mlstim {
namespace {

TEST(StrToInt, AcceptsDecimalAndHexadecimalForms)
{
    // Hexadecimal gives the 32-bit pattern, so $FFFFFFFF is -1, while decimal must fit the signed
    // range. Leading zeros do not count towards the size.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"150", 150}, {" 150", 150}, {"   -7", -7}, {"+150", 150}, {"007", 7}, {"-0", 0},
        {"$96", 150}, {"x96", 150}, {"X96", 150}, {"0x96", 150}, {"0X96", 150}, {"$fF", 255},
        {"$FFFFFFFF", -1}, {"$7FFFFFFF", 2147483647}, {"0x80000000", -2147483647 - 1},
        {"$000000001", 1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"0000000000002147483647", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
        EXPECT_EQ(StrToIntOrZero(c.text), c.value) << c.text;
    }
}

TEST(StrToInt, RejectsEverythingElseWithTheWholeTextInTheMessage)
{
    // A sign goes only with decimal digits, and spaces only in front. The literal before "150" is
    // split because a \x escape would otherwise swallow those digits as well.
    const char* texts[] = {
        "", " ", "150 ", "1.5", "１５０", "- 5", "+-5", "-$10", "2147483648", "-2147483649",
        "$100000000", "0x", "$", "+", "-", "\t150", "\xE3\x80\x80" "150", "1e3", "1,500", "15a",
        "0x-5", "$ 5", "99999999999999999999999",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToInt(text).has_value());
        EXPECT_EQ(StrToIntOrZero(text), 0);
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.message(), "'" + std::string(text) + "' は整数ではありません");
        }
    }
}

// A NUL character is a character of the text like any other: the message
// quotes everything after it too.
TEST(StrToInt, MessageCarriesATextHoldingANulWhole)
{
    using namespace std::string_literals;
    // The s suffix keeps the length; as plain C strings these would end at the NUL, and "12\0"
    // would read as 12. An octal escape takes at most three digits, so "\0003" is a NUL followed
    // by 3.
    for (const std::string& text : {"12\0"s, "12\0003"s, "\0"s, " 5\0 x"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(TryStrToInt(text).has_value());
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.message(), "'" + text + "' は整数ではありません");
        }
    }
}

} // namespace
} // namespace mlstim
