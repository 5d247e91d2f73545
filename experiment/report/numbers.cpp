#include "experiment/report/numbers.h"

#include <cmath>

#include <fmt/compile.h>
#include <fmt/format.h>

namespace mlstim {

namespace {

// A number as printf spells it ("%.*f", "%+.*f", "%.10g"), at most 63
// characters: a number beyond 10^60 shows its first 63. fmt follows printf
// digit for digit in both builds (the browser's C++ library has no
// std::to_chars for doubles), and its compiled formats are fast enough for
// the summary files' some 10^6 numbers.
enum class Spelling { Fixed, SignedFixed, TenDigits };

std::string Spelled(double value, Spelling spelling, int decimals = 0)
{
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
