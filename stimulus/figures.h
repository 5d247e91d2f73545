#pragma once

#include "stimulus/figure_layout.h"
#include "stimulus/draw_stimuli.h"

// The four test figures as layouts, from the figure's parameters already
// read. Each is drawn by DrawFigure: bar set-up, bars, fin pen, fins, then
// the outlines when the frame is 1 or more.
namespace mlstim {

// Arrowheads: fins at the angle 180 - FinAngle.
FigureLayout LayOutInwardOnly(const TestFigure& figure);

// Tails: fins at FinAngle.
FigureLayout LayOutOutwardOnly(const TestFigure& figure);

// The outward figure above the inward one, HalfGap rows above and below the
// single figures' bar; the lower figure's fins mirror the upper's.
FigureLayout LayOutStackedPair(const TestFigure& figure);

// Two segments on one line sharing a middle vertex: outward fins around the
// left segment, inward fins around the right one.
FigureLayout LayOutBrentano(const TestFigure& figure);

} // namespace mlstim
