#pragma once

#include <cstdint>

#include "stimulus/bar.h"
#include "stimulus/canvas.h"
#include "stimulus/error.h"
#include "stimulus/fields.h"

namespace mlstim {

// The test stimulus's parameters, converted from their fields, with the
// values that every figure kind derives from them.
struct TestFigure {
    std::int32_t MainLength = 0;
    std::int32_t MainWidth = 0;
    std::int32_t FrameGray = 0;
    std::int32_t FillGray = 0;
    std::int32_t FinGray = 0;
    std::int32_t FrameThickness = 0;
    std::int32_t FinThickness = 0;
    std::int32_t FinLength = 0;
    std::int32_t FinAngle = 0;
    std::int32_t PairGap = 0;

    CentredBar bar{};
    std::int32_t HalfGap = 0;

    bool hasFrame() const { return FrameThickness >= 1; }
};

// Converts the ten test fields in their fixed order; the first text that is
// not an integer raises EConvertError and the later fields are not read.
TestFigure ReadTestFigure(const FieldTexts& fields);

// What the draw button does: clears the test surface, reads the fields,
// draws the figure of the given kind, converts the surface to 24 bits and
// then draws the comparison. A bad field ends it after the clear, with the
// comparison untouched.
void DrawTestStimulus(Canvas& image1, Canvas& image2, const FieldTexts& fields, std::int32_t figureKind);

} // namespace mlstim
