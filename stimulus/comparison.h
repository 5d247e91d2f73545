#pragma once

#include "stimulus/canvas.h"
#include "stimulus/error.h"
#include "stimulus/fields.h"

namespace mlstim {

// The comparison bar: length and width from the spin fields (a text that is
// not an integer reads as 0), outline gray, fill gray and outline thickness
// from the test stimulus's fields. Clears the surface first; a bad text in
// one of those three fields raises EConvertError with the surface left white.
void DrawComparison(Canvas& image2, const FieldTexts& fields);

} // namespace mlstim
