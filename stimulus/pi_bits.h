#pragma once

#include <cstdint>

// The binary digits of pi / 2 and 2 / pi that the argument reduction of the
// sine and cosine works with, 64 to a word, most significant word first.
namespace mlstim {

inline constexpr int PiBitsWords = 34;

// The fraction of pi / 2 = 1.921FB54442D18469898CC51701B839A2...
extern const std::uint64_t HalfPiFraction[PiBitsWords];

// 2 / pi = 0.A2F9836E4E441529FC2757D1F534DDC0...
extern const std::uint64_t TwoOverPi[PiBitsWords];

} // namespace mlstim
