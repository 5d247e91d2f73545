#pragma once

#include <cstdint>

#include "stimulus/bar.h"
#include "stimulus/canvas.h"
#include "stimulus/error.h"
#include "stimulus/fields.h"

namespace mlstim {

// The comparison's values, converted from their fields, and its bar.
struct ComparisonFigure {
    std::int32_t CompLength = 0;
    std::int32_t CompWidth = 0;
    std::int32_t FrameGray = 0;
    std::int32_t FillGray = 0;
    std::int32_t FrameThickness = 0;
    CentredBar bar{};
};

// Reads the comparison's fields: the spin fields read a text that is not an
// integer as 0; a bad text in the other three raises EConvertError.
ComparisonFigure ReadComparison(const FieldTexts& fields);

// The comparison bar: length and width from the spin fields (a text that is
// not an integer reads as 0), outline gray, fill gray and outline thickness
// from the test stimulus's fields. Clears the surface first; a bad text in
// one of those three fields raises EConvertError with the surface left white.
void DrawComparison(Canvas& image2, const FieldTexts& fields);

} // namespace mlstim
