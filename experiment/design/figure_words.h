#pragma once

#include <cstdint>
#include <string>

namespace mlstim {

// The figure kind's name for readers, in the session's language: "内向図形"
// or "inward". Files keep the kind's own name (FigureKindText), which
// scripts read; texts for people use this one. A kind without a name gives
// its number.
std::string FigureKindWords(std::int32_t kind);

} // namespace mlstim
