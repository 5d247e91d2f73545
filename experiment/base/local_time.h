#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace mlstim {

// The time in the system's time zone, as ISO 8601 with its offset to UTC:
// "2026-12-15T14:03:07+09:00".
std::string LocalIsoTime(std::chrono::system_clock::time_point time);

// Whether text has that form (it checks the shape and the ranges of the
// fields, not the calendar).
bool IsLocalIsoTime(std::string_view text);

} // namespace mlstim
