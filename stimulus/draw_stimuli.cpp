/*
 * Converts the test stimulus's field texts and draws both stimuli, the test figure before the
 * comparison.
 */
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
    // StrToInt raises on a bad text, so the order of these reads decides which field is reported
    // when several are bad.
    figure.MainLength = StrToInt(fields.mainLength);
    figure.MainWidth = StrToInt(fields.mainWidth);
    figure.bar = LayOutBar(figure.MainLength, figure.MainWidth);
    figure.FrameGray = StrToInt(fields.frameGray);
    figure.FillGray = StrToInt(fields.fillGray);
    figure.FinGray = StrToInt(fields.finGray);
    figure.FrameThickness = StrToInt(fields.frameThickness);
    figure.FinThickness = StrToInt(fields.finThickness);
    figure.FinLength = StrToInt(fields.finLength);
    figure.FinAngle = StrToInt(fields.finAngle);
    figure.PairGap = StrToInt(fields.pairGap);
    // Ties go to the even number: a gap of 5 gives 2, a gap of 7 gives 4.
    figure.HalfGap = RoundHalf(figure.PairGap);
    return figure;
}

void DrawTestStimulus(Canvas& image1, Canvas& image2, const FieldTexts& fields, std::int32_t figureKind)
{
    ClearSurface(image1);
    const TestFigure figure = ReadTestFigure(fields);
    // Without a layout the surface stays cleared, and the comparison is still drawn.
    if (const auto layout = LayOutFigure(figure, figureKind))
        DrawFigure(image1, figure, *layout);
    ConvertTo24Bit(image1);
    // Comes last so that an exception above leaves image2 as it was. The frame and fill texts it
    // reads again have already converted in ReadTestFigure.
    DrawComparison(image2, fields);
}

} // namespace mlstim
