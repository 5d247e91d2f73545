#include "stimulus/comparison.h"

#include "stimulus/bar.h"
#include "stimulus/steps.h"
#include "stimulus/str_to_int.h"

namespace mlstim {

void DrawComparison(Canvas& image2, const FieldTexts& fields)
{
    ClearSurface(image2);
    const std::int32_t CompLength = TryStrToInt(fields.SpinEdit1).value_or(0);
    const std::int32_t CompWidth = TryStrToInt(fields.SpinEdit2).value_or(0);
    const CentredBar bar = LayOutBar(CompLength, CompWidth);
    const std::int32_t FrameGray = StrToInt(fields.Edit5);
    const std::int32_t FillGray = StrToInt(fields.Edit6);
    const std::int32_t FrameThickness = StrToInt(fields.Edit7);

    BarFillSetup(image2, GrayColor(FillGray), CompWidth);
    DrawBar(image2, bar.first(), CompLength, CompWidth);
    if (FrameThickness >= 1) {
        FramePenSetup(image2, FrameGray, FrameThickness);
        DrawOutline(image2, bar.first(), bar.last());
    }
    ConvertTo24Bit(image2);
}

} // namespace mlstim
