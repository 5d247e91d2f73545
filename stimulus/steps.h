#pragma once

#include <array>
#include <cstdint>

#include "stimulus/canvas.h"
#include "stimulus/colour.h"
#include "stimulus/extended.h"
#include "stimulus/geometry.h"

// The drawing steps that every figure is made of. Each is a fixed sequence of
// canvas calls; the figures are sequences of these steps.
namespace mlstim {

// The point about which every figure is laid out, whatever the surface size.
inline constexpr Point StimulusCentre{200, 200};

// A bar is thin, a one-pixel line, when W + 1 <= 2 as a 32-bit sum: W <= 1,
// and the largest W, which wraps.
bool IsThinBar(std::int32_t barWidth);

// Every pixel of the surface white, the brush white and the pen black, its
// style and width as they were: what the rectangle over the whole surface
// with a white brush and a clNone pen leaves, once the edges a clear pen
// misses are whitened too.
void ClearSurface(Canvas& canvas);

// Prepares the pen and brush for the bars of one figure of width W.
void BarFillSetup(Canvas& canvas, ColourValue fill, std::int32_t barWidth);

// The bar of length L and width W whose first (top-left) pixel is origin:
// a line when thin, a clear-pen rectangle otherwise.
void DrawBar(Canvas& canvas, Point origin, std::int32_t length, std::int32_t barWidth);

void FinPenSetup(Canvas& canvas, std::int32_t finGray, std::int32_t finThickness);

// Only called when the frame thickness is 1 or more.
void FramePenSetup(Canvas& canvas, std::int32_t frameGray, std::int32_t frameThickness);

// The closed path around the bar whose first pixel is `first` and last pixel
// `last`, starting and ending at `first`.
void DrawOutline(Canvas& canvas, Point first, Point last);

// The two fins of one end of a bar (or of a vertex): from (column, top) to
// (column + fin.dx, top - fin.dy), then from (column, bottom) to (column +
// fin.dx, bottom + fin.dy). Each fin is a MoveTo to its start and a LineTo to
// its end. A fin pointing left has its dx negated by the caller.
void DrawFinPair(Canvas& canvas, std::int32_t column, std::int32_t top, std::int32_t bottom, FinOffsets fin);

// One fin as DrawFinPair draws it: a MoveTo to start, a LineTo to end (the
// end pixel itself left unpainted by a one-pixel pen).
struct FinStroke {
    Point start;
    Point end;
};

// The two fins DrawFinPair draws, upper first.
std::array<FinStroke, 2> FinPairStrokes(std::int32_t column, std::int32_t top, std::int32_t bottom, FinOffsets fin);

// Ends every completed drawing of a surface.
void ConvertTo24Bit(Canvas& canvas);

} // namespace mlstim
