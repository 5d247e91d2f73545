/*
 * Converts the comparison's five texts to numbers and paints its bar on a cleared surface.
 */
#include "stimulus/comparison.h"

#include "stimulus/steps.h"
#include "stimulus/str_to_int.h"

namespace mlstim {

ComparisonFigure ReadComparison(const FieldTexts& fields)
{
    ComparisonFigure comparison;
    comparison.CompLength = StrToIntOrZero(fields.compLength);
    comparison.CompWidth = StrToIntOrZero(fields.compWidth);
    comparison.bar = LayOutBar(comparison.CompLength, comparison.CompWidth);
    comparison.FrameGray = StrToInt(fields.frameGray);
    comparison.FillGray = StrToInt(fields.fillGray);
    comparison.FrameThickness = StrToInt(fields.frameThickness);
    return comparison;
}

void DrawComparison(Canvas& image2, const FieldTexts& fields)
{
    // Must precede ReadComparison: if that raises, the previous picture is already gone.
    ClearSurface(image2);
    const ComparisonFigure c = ReadComparison(fields);
    BarFillSetup(image2, GrayColor(c.FillGray), c.CompWidth);
    DrawBar(image2, c.bar.first(), c.CompLength, c.CompWidth);
    // A thickness of 0 or below leaves the fill without an outline. The outline follows the fill
    // so that it lies on top, and because both setups change the same canvas's drawing state.
    if (c.FrameThickness >= 1) {
        FramePenSetup(image2, c.FrameGray, c.FrameThickness);
        DrawOutline(image2, c.bar.first(), c.bar.last());
    }
    ConvertTo24Bit(image2);
}

} // namespace mlstim
