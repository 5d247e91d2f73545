#pragma once

#include "stimulus/surface.h"

namespace mlstim {

// How the window sets the two 400 × 400 surfaces side by side, in its layout
// pixels (device pixels at scale factor 1): the test surface's top-left
// corner, then a gap, then the comparison surface on the same row. The
// window places its views by these numbers and --describe reports them, so
// a methods section states the distance the observer saw.
struct SurfaceLayout {
    int testLeft = 88;
    int top = 8;
    int gap = 24; // from the test surface's right edge to the comparison's left edge

    constexpr int size() const { return Surface::StimulusSize; }
    constexpr int comparisonLeft() const { return testLeft + size() + gap; }
    // From the centre of one surface to the centre of the other.
    constexpr int centreDistance() const { return size() + gap; }
};

inline constexpr SurfaceLayout WindowSurfaces{};

} // namespace mlstim
