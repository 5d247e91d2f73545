#include "stimulus/str_to_decimal.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace mlstim {

std::optional<double> TryStrToDecimalByStrtod(std::string_view text)
{
    // strtod in the "C" locale reads the same decimal forms as from_chars
    // once spaces, '+', hexadecimal, "inf" and "nan" are turned away: after
    // an optional '-' the text must start with a digit or the point.
    const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (first >= text.size() || !((text[first] >= '0' && text[first] <= '9') || text[first] == '.')
        || text.find_first_of("xX") != std::string_view::npos)
        return std::nullopt;
    const std::string copy(text); // strtod needs the NUL after the text
    char* stop = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &stop);
    if (stop != copy.c_str() + copy.size() || !std::isfinite(value))
        return std::nullopt;
    // strtod says ERANGE for a subnormal result too, which from_chars takes;
    // only a number too small to be held at all, read as 0, is refused.
    if (errno == ERANGE && value == 0)
        return std::nullopt;
    return value;
}

std::optional<double> TryStrToDecimal(std::string_view text)
{
#if defined(__cpp_lib_to_chars)
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
#else
    // The WebAssembly toolchain's library reads no floating point with
    // from_chars.
    return TryStrToDecimalByStrtod(text);
#endif
}

std::optional<double> TryStrToPositiveDecimal(std::string_view text)
{
    const std::optional<double> value = TryStrToDecimal(text);
    if (!value || *value <= 0)
        return std::nullopt;
    return value;
}

} // namespace mlstim
