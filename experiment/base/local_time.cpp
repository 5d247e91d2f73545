/*
 * Writes a time as local ISO 8601 text with its UTC offset, and checks text for that same form.
 * The check first compares the text with a fixed shape, then reads the two-digit fields at their
 * known positions.
 */
#include "experiment/base/local_time.h"

#include <cstdio>
#include <ctime>

namespace mlstim {

std::string LocalIsoTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    const long offset = local.tm_gmtoff;
    // The sign is printed apart from the digits, so both divisions work on a positive number:
    // -12600 seconds gives '-', 3 and 30, thus "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    return text;
}

bool IsLocalIsoTime(std::string_view text)
{
    // "YYYY-MM-DDThh:mm:ss+hh:mm": 25 characters; 'Z' is not written here.
    static constexpr std::string_view Shape = "dddd-dd-ddTdd:dd:dd?dd:dd";
    if (text.size() != Shape.size())
        return false;
    for (std::size_t i = 0; i < Shape.size(); ++i) {
        const char c = text[i];
        const char want = Shape[i];
        if (want == 'd' ? (c < '0' || c > '9') : want == '?' ? (c != '+' && c != '-') : c != want)
            return false;
    }
    // Valid only once the loop has proved both characters digits.
    const auto number = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    return number(5) >= 1 && number(5) <= 12 && number(8) >= 1 && number(8) <= 31 && number(11) <= 23
           && number(14) <= 59 && number(17) <= 60 && number(20) <= 23 && number(23) <= 59;
}

} // namespace mlstim
