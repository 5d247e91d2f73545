#pragma once

#include <cstdint>
#include <vector>

#include "stimulus/surface.h"

namespace mlstim {

// How the PNG encoder compresses. A stimulus is a white surface with a few
// lines on it: almost every row is a run of one byte value, which the
// unfiltered rows and a run-length zlib strategy compress to a few kilobytes.
// Run-length matches only ever look one pixel back, so zlib's hash table of
// earlier strings is never consulted; it is still shifted each time the
// window moves on, which at the default memory level costs more than the
// compression itself. A small table (memory level 5) makes that cheap while
// the run-length blocks stay as long, so the files stay the same size give or
// take a percent. The other settings stay here so the benchmark can show why
// these were chosen.
struct PngSettings {
    enum class Filter { None, Sub, Up, Paeth, All };
    Filter filter = Filter::None;
    int zlibLevel = 1;     // 0..9
    int zlibStrategy = 3;  // Z_RLE; 0 is Z_DEFAULT_STRATEGY, 1 Z_FILTERED
    int zlibMemLevel = 5;  // 1..9: the hash table has 2^(7 + level) entries

    friend bool operator==(const PngSettings&, const PngSettings&) = default;
};

// The surface as a PNG file: 8-bit RGB, not interlaced, rows top-down, the
// same pixels exactly. Written by libpng; raises Error should it fail.
std::vector<std::uint8_t> EncodePng(const Surface& surface, const PngSettings& settings = {});

} // namespace mlstim
