#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stimulus/canvas.h"
#include "stimulus/extended.h"
#include "stimulus/geometry.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {

// A bar as DrawBar takes it: its first (top-left) pixel and its length.
struct BarPlacement {
    Point origin;
    std::int32_t length;
};

// A fin pair as DrawFinPair takes it.
struct FinPairPlacement {
    std::int32_t column;
    std::int32_t top;
    std::int32_t bottom;
    FinOffsets fin; // dx negated for fins that point left
};

// An outline as DrawOutline takes it: the bar's first and last pixel.
struct OutlinePlacement {
    Point first;
    Point last;
};

// Where the parts of one test figure go, in the order they are drawn. Every
// figure is drawn from its layout, so what the layout says is what the
// surface shows (and what mlstim-render --describe reports).
struct FigureLayout {
    std::int32_t finAngle = 0; // the angle the fin offsets are computed at
    FinOffsets fin{};
    std::vector<BarPlacement> bars;
    std::vector<FinPairPlacement> finPairs;
    // The bars' outlines; drawn only when the frame is 1 or more, and the
    // main line's extent either way.
    std::vector<OutlinePlacement> outlines;
};

// The layout of the figure of that kind, or nothing for an index outside
// the four kinds (which draws an empty figure).
std::optional<FigureLayout> LayOutFigure(const TestFigure& figure, std::int32_t figureKind);

// The figures' one sequence of steps: bar set-up, bars, fin pen, fins, then
// the outlines when the frame is 1 or more.
void DrawFigure(Canvas& canvas, const TestFigure& figure, const FigureLayout& layout);

} // namespace mlstim
