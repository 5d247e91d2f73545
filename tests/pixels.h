#pragma once

// Helpers for whole-surface pixel expectations: a small explicit set of
// painted pixels, every other pixel checked to be white.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "stimulus/surface.h"

namespace mlstim::testing {

using PixelMap = std::map<std::pair<int, int>, Rgb>;

inline std::string Describe(Rgb c)
{
    std::ostringstream out;
    out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
    return out.str();
}

// Every pixel of the surface is the colour the map gives it, or `background`.
inline ::testing::AssertionResult SurfaceIs(const Surface& surface, const PixelMap& painted, Rgb background = White)
{
    int mismatches = 0;
    std::ostringstream report;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const auto found = painted.find({x, y});
            const Rgb want = found == painted.end() ? background : found->second;
            const Rgb got = surface.pixel(x, y);
            if (got != want && ++mismatches <= 12)
                report << " (" << x << ',' << y << ") is " << Describe(got) << " not " << Describe(want) << ';';
        }
    }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " pixels differ:" << report.str();
}

inline PixelMap& Paint(PixelMap& map, const PixelMap& more)
{
    for (const auto& [at, colour] : more)
        map[at] = colour;
    return map;
}

inline PixelMap Row(int y, int x0, int x1, Rgb colour)
{
    PixelMap map;
    for (int x = x0; x <= x1; ++x)
        map[{x, y}] = colour;
    return map;
}

// The pixels of a one-pixel line straight from its definition: at each step
// along the longer axis, of the candidate pixels the one nearest the ideal
// line, a tie going to the smaller coordinate; the end point is left out.
// Differences of 32-bit coordinates take 33 bits and their products with a
// step count 65, so they are formed in 64 and 128 bits: no end points
// overflow it (though a line millions of pixels long takes its time).
inline PixelMap ReferenceLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Rgb colour)
{
    PixelMap map;
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
    for (std::int64_t i = 0; i < n; ++i) {
        const __int128 t = static_cast<__int128>(xMajor ? dy : dx) * i; // ideal minor offset is t / n
        const __int128 nearest = t / n;
        __int128 best = 0;
        __int128 bestDistance = -1;
        for (__int128 v = nearest - 2; v <= nearest + 2; ++v) {
            const __int128 distance = v * n - t < 0 ? t - v * n : v * n - t;
            if (bestDistance < 0 || distance < bestDistance) {
                best = v;
                bestDistance = distance;
            }
        }
        const std::int64_t major = ((xMajor ? dx : dy) > 0) ? i : -i;
        const std::int64_t x = xMajor ? x0 + major : x0 + static_cast<std::int64_t>(best);
        const std::int64_t y = xMajor ? y0 + static_cast<std::int64_t>(best) : y0 + major;
        // Points beyond the 32-bit range cannot be on any surface.
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            continue;
        map[{static_cast<int>(x), static_cast<int>(y)}] = colour;
    }
    return map;
}

} // namespace mlstim::testing
