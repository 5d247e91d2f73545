#pragma once

#include <cstdint>

#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/fields.h"

namespace mlstim {

// Both stimuli drawn on fresh surfaces, as the draw button draws them.
struct Drawn {
    Canvas test;
    Canvas comparison;
};

inline Drawn Draw(const FieldTexts& fields, std::int32_t kind)
{
    Drawn drawn;
    DrawTestStimulus(drawn.test, drawn.comparison, fields, kind);
    return drawn;
}

} // namespace mlstim
