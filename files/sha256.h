#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mlstim {

// The SHA-256 digest of the bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
std::string Sha256Hex(std::string_view bytes);

} // namespace mlstim
