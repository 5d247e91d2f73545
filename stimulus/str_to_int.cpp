/*
 * Turns a field's text into a 32-bit integer. TryStrToInt skips leading spaces, picks hexadecimal
 * or decimal by the prefix and leaves the digits to one parser. The other two public functions
 * call it and differ only in how they answer a refusal: one throws, the other gives 0.
 */
#include "stimulus/str_to_int.h"

#include <string>


namespace mlstim {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> ParseHex(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (const char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        // Leading zeros are not counted, so "$0000000001" reads as 1, while a ninth counted digit
        // is refused before the shift could push bits out of value.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    // FFFFFFFF becomes -1 and 80000000 becomes -2147483648.
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // The magnitude is checked against the range as it grows, so no number
    // of digits can overflow it.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    // Negated in 64 bits, since 2147483648 has no signed 32-bit form.
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);

    // Tested before the decimal case, which would take the 0 and then refuse the x.
    if (text.starts_with("0x") || text.starts_with("0X"))
        return ParseHex(text.substr(2));
    if (text.front() == '$' || text.front() == 'x' || text.front() == 'X')
        return ParseHex(text.substr(1));
    return ParseDecimal(text);
}

std::int32_t StrToInt(std::string_view text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    // The message quotes the text with its leading spaces, as TryStrToInt trims only its own view.
    throw EConvertError("'" + std::string(text) + "' は整数ではありません");
}

std::int32_t StrToIntOrZero(std::string_view text)
{
    return TryStrToInt(text).value_or(0);
}

} // namespace mlstim
