#pragma once

#include <optional>
#include <string_view>

namespace mlstim {

// The finite number a decimal text stands for, or nothing: an optional '-',
// digits with an optional point and fraction (at least one digit), and an
// optional exponent ("2.5", "-0.25", ".5", "1e-3"). Nothing else is taken:
// no spaces, no '+', no hexadecimal, no "inf" or "nan", nothing after the
// number, no value beyond the range of a double (too large or too small to
// be held). The same texts read the same on every platform, whatever the
// locale.
std::optional<double> TryStrToDecimal(std::string_view text);

// As TryStrToDecimal, for a text whose number must be above zero (a pixel
// pitch, a viewing distance): nothing for zero or a negative number.
std::optional<double> TryStrToPositiveDecimal(std::string_view text);

// TryStrToDecimal's reading for a standard library without floating-point
// from_chars (the WebAssembly build), where TryStrToDecimal uses it; built
// everywhere, so that one table of texts tests both readings.
std::optional<double> TryStrToDecimalByStrtod(std::string_view text);

} // namespace mlstim
