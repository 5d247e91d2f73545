#pragma once

#include <cstdint>
#include <string>

#include "stimulus/fields.h"

namespace mlstim::web {

// Draws the test and comparison surfaces as mlstim-render does and keeps
// them for the pixel calls of mlstim_web.h. A text that is not an integer raises
// EConvertError ("fin-angle: '1.5' is not an integer", in the language set)
// and leaves the last drawing as it was.
void DrawStimuli(const FieldTexts& texts, std::int32_t kind);

// The SHA-256 of the last drawn test surface's BMP file bytes, worked out
// when first asked for.
const std::string& TestSha256();

} // namespace mlstim::web
