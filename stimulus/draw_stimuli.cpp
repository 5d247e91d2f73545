#include "stimulus/draw_stimuli.h"

#include "stimulus/comparison.h"
#include "stimulus/extended.h"
#include "stimulus/figure_layout.h"
#include "stimulus/steps.h"
#include "stimulus/str_to_int.h"

namespace mlstim {

TestFigure ReadTestFigure(const FieldTexts& fields)
{
    TestFigure figure;
    figure.MainLength = StrToInt(fields.Edit1);
    figure.MainWidth = StrToInt(fields.Edit2);
    figure.bar = LayOutBar(figure.MainLength, figure.MainWidth);
    figure.FrameGray = StrToInt(fields.Edit5);
    figure.FillGray = StrToInt(fields.Edit6);
    figure.FinGray = StrToInt(fields.Edit9);
    figure.FrameThickness = StrToInt(fields.Edit7);
    figure.FinThickness = StrToInt(fields.Edit8);
    figure.FinLength = StrToInt(fields.Edit10);
    figure.FinAngle = StrToInt(fields.Edit11);
    figure.PairGap = StrToInt(fields.Edit12);
    figure.HalfGap = RoundHalf(figure.PairGap);
    return figure;
}

void DrawTestStimulus(Canvas& image1, Canvas& image2, const FieldTexts& fields, std::int32_t figureKind)
{
    ClearSurface(image1);
    const TestFigure figure = ReadTestFigure(fields);
    if (const auto layout = LayOutFigure(figure, figureKind))
        DrawFigure(image1, figure, *layout);
    ConvertTo24Bit(image1);
    DrawComparison(image2, fields);
}

} // namespace mlstim
