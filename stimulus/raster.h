#pragma once

#include <cstdint>

#include "stimulus/colour.h"
#include "stimulus/geometry.h"
#include "stimulus/surface.h"

// The pixel-painting routines under the canvas. Each takes any 32-bit
// coordinates, clips to the surface first and then runs only over pixels
// that exist, so its cost follows the pixels painted, never the size of the
// numbers.
namespace mlstim {

void FillBox(Surface& surface, const Box& box, Rgb colour);

// A one-pixel line that paints `from` and not `to`. At each step along the
// longer axis it paints the pixel nearest the ideal line, a tie going to the
// smaller coordinate, so a line paints the same pixels in either direction
// apart from its excluded end. A zero-length line paints nothing.
void PaintThinLine(Surface& surface, Point from, Point to, Rgb colour);

// A band `width` pixels thick centred on the segment, with round caps: the
// pixels whose centre lies within width / 2 of the segment. An even width has
// no centre pixel, so its band is centred half a pixel up and to the left;
// that keeps a horizontal or vertical band exactly `width` pixels thick. Both
// end points are painted, and a zero-length segment paints a round dot.
void PaintWideLine(Surface& surface, Point from, Point to, std::int32_t width, Rgb colour);

} // namespace mlstim
