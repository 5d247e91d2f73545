#pragma once

#include "stimulus/canvas.h"
#include "stimulus/test_stimulus.h"

// The four test figures. Each starts on a cleared surface with the figure's
// parameters already read, and is a fixed sequence of drawing steps: bar
// set-up, bars, fin pen, fins, then the outlines when the frame is 1 or more.
namespace mlstim {

// Arrowheads: fins at the angle 180 - FinAngle.
void InwardOnly(Canvas& canvas, const TestFigure& figure);

// Tails: fins at FinAngle.
void OutwardOnly(Canvas& canvas, const TestFigure& figure);

// The outward figure above the inward one, HalfGap rows above and below the
// single figures' bar; the lower figure's fins mirror the upper's.
void StackedPair(Canvas& canvas, const TestFigure& figure);

// Two segments on one line sharing a middle vertex: outward fins around the
// left segment, inward fins around the right one.
void Brentano(Canvas& canvas, const TestFigure& figure);

} // namespace mlstim
