#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stimulus/comparison.h"
#include "stimulus/fields.h"
#include "stimulus/figure_layout.h"
#include "stimulus/steps.h"
#include "stimulus/surface_layout.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {

// What a drawing of both stimuli shows, found without drawing: the converted
// parameters and every value the drawing lays its parts out with. All of it
// comes from the functions the drawing itself calls, so it cannot drift from
// the pixels.
struct StimulusDescription {
    std::int32_t figureKind = FigureKind::InwardOnly;
    TestFigure figure;                   // the ten test parameters, the bar, the half gap
    std::optional<FigureLayout> layout;  // nothing for a kind that draws an empty figure
    std::vector<FinStroke> fins;         // every fin, in the order drawn
    // The first and last pixel of the box around the main line, vertex to
    // vertex: the corners of its outlines, the box a frame of thickness 1
    // paints. It may lie partly or wholly outside the surface.
    std::optional<OutlinePlacement> mainLine;
    ComparisonFigure comparison;
    // Where the window shows the two surfaces, side by side.
    SurfaceLayout surfaces = WindowSurfaces;
};

// Reads the fields as a drawing of that kind would; a text that is not an
// integer raises EConvertError, as the drawing does.
StimulusDescription DescribeStimuli(const FieldTexts& fields, std::int32_t figureKind);

} // namespace mlstim
