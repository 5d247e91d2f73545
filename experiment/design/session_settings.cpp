/*
 * Turns a setting's text into an enum, integer or decimal value, or throws Error. Each parser
 * first tries a strict conversion that yields an optional, and builds a message only when that
 * gives nothing usable, with the setting named as the caller passed it and the refused text in
 * quotes. Say receives both wordings, Japanese first.
 */
#include "experiment/design/session_settings.h"

#include <charconv>
#include <optional>

#include "stimulus/error.h"
#include "language/language.h"
#include "stimulus/str_to_decimal.h"

namespace mlstim {

namespace {

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The whole text as an integer of type Number, or none.
template <typename Number>
std::optional<Number> WholeInteger(const std::string& text)
{
    Number value{};
    const char* end = text.data() + text.size();
    // from_chars skips no white space, takes no leading plus sign and reports a value too large
    // for Number as an error. Comparing stop with end refuses trailing characters, so "12ms" gives
    // none rather than 12.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

TrialOrder ParseOrderSetting(std::string_view name, const std::string& text)
{
    if (const auto order = ParseTrialOrder(text))
        return *order;
    const std::string setting(name);
    throw Error(Say(setting + " には blocked、fixed、random のどれかを指定してください (" + Quoted(text) + " ではなく)",
                    setting + " takes blocked, fixed or random, not " + Quoted(text)));
}

SidePolicy ParseSideSetting(std::string_view name, const std::string& text)
{
    if (const auto sides = ParseSidePolicy(text))
        return *sides;
    const std::string setting(name);
    throw Error(Say(setting + " には right、left、alternate、random のどれかを指定してください (" + Quoted(text)
                        + " ではなく)",
                    setting + " takes right, left, alternate or random, not " + Quoted(text)));
}

std::uint64_t ParseSeedSetting(std::string_view name, const std::string& text)
{
    // For an unsigned type from_chars takes no minus sign, so "-1" is refused instead of wrapping
    // round to the largest seed.
    if (const auto seed = WholeInteger<std::uint64_t>(text))
        return *seed;
    const std::string setting(name);
    throw Error(Say(setting + " には 0 から 18446744073709551615 の整数を指定してください (" + Quoted(text) + " ではなく)",
                    setting + " takes an integer from 0 to 18446744073709551615, not " + Quoted(text)));
}

int ParseIntervalSetting(std::string_view name, const std::string& text)
{
    const auto ms = WholeInteger<int>(text);
    // A negative number converts as an int, so the range needs its own test: 0 and 60000 pass, -1
    // and 60001 are refused.
    if (ms && *ms >= 0 && *ms <= MaxIntervalMs)
        return *ms;
    const std::string setting(name);
    const std::string most = std::to_string(MaxIntervalMs);
    throw Error(Say(setting + " には 0 から " + most + " のミリ秒を指定してください (" + Quoted(text) + " ではなく)",
                    setting + " takes milliseconds from 0 to " + most + ", not " + Quoted(text)));
}

double ParseLengthSetting(std::string_view name, const std::string& text)
{
    if (const std::optional<double> value = TryStrToPositiveDecimal(text))
        return *value;
    const std::string setting(name);
    throw Error(Say(setting + " には正の数を指定してください (" + Quoted(text) + " ではなく)",
                    setting + " takes a positive number, not " + Quoted(text)));
}

} // namespace mlstim
