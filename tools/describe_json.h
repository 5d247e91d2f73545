#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

#include "stimulus/describe.h"
#include "tools/render_options.h"

namespace mlstim {

// The screen that physical sizes are given for.
struct Viewing {
    double pixelPitchMm;
    double viewingDistanceCm;
};

// The description as JSON: the kind, every parameter's text and value, what
// the fin angle is measured from, the bar, the half gap, the fin angle and
// offsets, the layout's bars, fins and outlines, the main line's box, the
// comparison and the distance between the two surfaces in the window; with
// a viewing, the main line's, the fin's, the comparison's and the surfaces'
// sizes in pixels, millimetres and degrees of visual angle. Coordinates are [column, row]; a box's "last" is
// its last pixel, inclusive.
nlohmann::ordered_json DescriptionJson(const FieldTexts& fields, const StimulusDescription& description,
                                       const std::optional<Viewing>& viewing);

// mlstim-render --describe: one JSON object for the options' fields, or with
// --plan one line per row (each with its "line" and "label"). Returns the
// exit status.
int RunDescribe(const RenderRequest& request, std::ostream& out, std::ostream& errors);

} // namespace mlstim
