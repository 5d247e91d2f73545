/*
 * Fills a box after clipping its 64-bit edges to the surface.
 */
#include "stimulus/raster.h"

namespace mlstim {

void FillBox(Surface& surface, const Box& box, Rgb colour)
{
    surface.fillClipped(box.intersected(surface.bounds()), colour);
}

} // namespace mlstim
