#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "experiment/design/trial_order.h"

namespace mlstim {

// The settings of a rating session from their texts, as mlstim-session's
// command line and the browser page's address give them. A text that is no
// such value raises Error, naming the setting as the caller names it
// (`--iti` on the command line, `iti` in an address).

// The white interval after a rating when none is given, and the longest one
// accepted, in milliseconds.
inline constexpr int DefaultIntervalMs = 500;
inline constexpr int MaxIntervalMs = 60000;

TrialOrder ParseOrderSetting(std::string_view name, const std::string& text);
SidePolicy ParseSideSetting(std::string_view name, const std::string& text);
// 0 .. 18446744073709551615.
std::uint64_t ParseSeedSetting(std::string_view name, const std::string& text);
// 0 .. MaxIntervalMs.
int ParseIntervalSetting(std::string_view name, const std::string& text);
// A viewing distance or a pixel pitch: a positive, finite decimal number.
double ParseLengthSetting(std::string_view name, const std::string& text);

} // namespace mlstim
