#pragma once

namespace mlstim {

// The viewing distance when none is given: at 57 cm, 1 cm on the screen
// subtends about 1 degree.
inline constexpr double DefaultViewingDistanceCm = 57.0;

// The size of a pixel in millimetres for a screen's dots per inch.
double PixelPitchFromDpi(double dotsPerInch);

// A length in pixels as millimetres on a screen of that pixel pitch.
double PixelsToMm(double pixels, double pixelPitchMm);

// The visual angle in degrees of a length in millimetres, centred before
// the eye at a viewing distance in centimetres: 2 atan(size / (2 distance)).
double VisualAngleDeg(double sizeMm, double viewingDistanceCm);

// Both steps at once: pixels to degrees.
double PixelsToDeg(double pixels, double pixelPitchMm, double viewingDistanceCm);

} // namespace mlstim
