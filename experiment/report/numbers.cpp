#include "experiment/report/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>

#if !defined(__cpp_lib_to_chars)
#include <fmt/compile.h>
#include <fmt/format.h>
#endif

namespace mlstim {

namespace {


// A number as printf spells it ("%.*f", "%+.*f", "%.10g"), at most 63
// characters: a number beyond 10^60 shows its first 63. std::to_chars
// follows printf digit for digit and is the fastest way there (the summary
// files hold some 10^6 numbers); the browser's C++ library has no
// to_chars for doubles, and fmt, which follows printf too, takes its place
// there.
enum class Spelling { Fixed, SignedFixed, TenDigits };

std::string Spelled(double value, Spelling spelling, int decimals = 0)
{
#if defined(__cpp_lib_to_chars)
    // Room for a double's 309 integer digits with any decimals this
    // program shows.
    char text[512];
    char* start = text;
    if (spelling == Spelling::SignedFixed && !std::signbit(value))
        *start++ = '+';
    const bool general = spelling == Spelling::TenDigits;
    const std::to_chars_result spelled =
        std::to_chars(start, std::end(text), value, general ? std::chars_format::general : std::chars_format::fixed,
                      general ? 10 : decimals);
    if (spelled.ec != std::errc())
        throw std::length_error("a number too long to spell");
    return {text, std::min<std::size_t>(static_cast<std::size_t>(spelled.ptr - text), 63)};
#else
    char text[64];
    const auto spell = [&](const auto& format, auto... args) {
        return std::string(text, fmt::format_to_n(text, sizeof text - 1, format, args...).out);
    };
    switch (spelling) {
    case Spelling::Fixed:
        return spell(FMT_COMPILE("{:.{}f}"), value, decimals);
    case Spelling::SignedFixed:
        return spell(FMT_COMPILE("{:+.{}f}"), value, decimals);
    case Spelling::TenDigits:
        break;
    }
    return spell(FMT_COMPILE("{:.10g}"), value);
#endif
}

} // namespace

std::string FixedOrDash(std::optional<double> value, int decimals)
{
    if (!value || !std::isfinite(*value))
        return "-";
    return Spelled(*value, Spelling::Fixed, decimals);
}

std::string CsvNumber(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return "";
    if (std::fabs(*value) < 1e-9)
        return "0";
    return Spelled(*value, Spelling::TenDigits);
}

std::string CsvPValue(std::optional<double> p)
{
    if (!p || !std::isfinite(*p))
        return "";
    return Spelled(*p, Spelling::TenDigits);
}

std::string SignedOrDash(std::optional<double> value, int decimals)
{
    if (!value || !std::isfinite(*value))
        return "-";
    return Spelled(*value, Spelling::SignedFixed, decimals);
}

std::string PValueCell(double p)
{
    if (p < 0.001)
        return "< .001";
    const std::string digits = Spelled(p, Spelling::Fixed, 3);
    return digits.starts_with("0") ? digits.substr(1) : digits;
}

std::string PValueText(double p)
{
    const std::string cell = PValueCell(p);
    return cell.starts_with("<") ? "p " + cell : "p = " + cell;
}

} // namespace mlstim
