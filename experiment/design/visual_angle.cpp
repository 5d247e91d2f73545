/*
 * Converts screen lengths from pixels to millimetres to degrees of visual angle, PixelsToDeg
 * chaining the two steps.
 */
#include "experiment/design/visual_angle.h"

#include <cmath>
#include <numbers>

namespace mlstim {

double PixelPitchFromDpi(double dotsPerInch)
{
    return 25.4 / dotsPerInch;
}

double PixelsToMm(double pixels, double pixelPitchMm)
{
    return pixels * pixelPitchMm;
}

double VisualAngleDeg(double sizeMm, double viewingDistanceCm)
{
    // Size and distance must share a unit for the ratio: 57 cm becomes 570 mm.
    const double distanceMm = viewingDistanceCm * 10.0;
    return 2.0 * std::atan(sizeMm / (2.0 * distanceMm)) * (180.0 / std::numbers::pi);
}

double PixelsToDeg(double pixels, double pixelPitchMm, double viewingDistanceCm)
{
    return VisualAngleDeg(PixelsToMm(pixels, pixelPitchMm), viewingDistanceCm);
}

} // namespace mlstim
