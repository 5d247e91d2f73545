#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stimulus/error.h"

namespace mlstim {

// The integer a field's text stands for, or nothing when it is not one.
// Accepted: leading spaces (only the space character), then either an
// optional sign and decimal digits within the 32-bit range, or one of the
// prefixes $, x, X, 0x, 0X and at most eight significant hexadecimal digits
// taken as a 32-bit two's-complement value; nothing may follow.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt, raising EConvertError "'text' は整数ではありません" for a
// text that is not an integer. This is the window's own text, in Japanese
// whatever the language.
std::int32_t StrToInt(std::string_view text);

// The spin fields' rule: the integer the text stands for, and 0 for a text
// that is not one. The spin field's arrows and the comparison drawing both
// read the field through this.
std::int32_t StrToIntOrZero(std::string_view text);

} // namespace mlstim
