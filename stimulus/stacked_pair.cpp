#include "stimulus/extended.h"
#include "stimulus/figures.h"
#include "stimulus/steps.h"
#include "stimulus/wrap.h"

namespace mlstim {

void StackedPair(Canvas& canvas, const TestFigure& figure)
{
    const CentredBar& bar = figure.bar;
    const std::int32_t UpperTop = WrapSub(bar.BarTop, figure.HalfGap);
    const std::int32_t UpperBottom = WrapSub(bar.BarBottom, figure.HalfGap);
    const std::int32_t LowerTop = WrapAdd(bar.BarTop, figure.HalfGap);
    const std::int32_t LowerBottom = WrapAdd(bar.BarBottom, figure.HalfGap);

    BarFillSetup(canvas, GrayColor(figure.FillGray), figure.MainWidth);
    DrawBar(canvas, {bar.BarLeft, UpperTop}, figure.MainLength, figure.MainWidth);
    DrawBar(canvas, {bar.BarLeft, LowerTop}, figure.MainLength, figure.MainWidth);

    // One pair of offsets for both figures: the lower one's fins are the
    // upper one's mirrored left to right, never recomputed from 180 - angle,
    // so both have the same extents even where a fin ends on a half pixel.
    FinPenSetup(canvas, figure.FinGray, figure.FinThickness);
    const FinOffsets fin = ComputeFinOffsets(figure.FinLength, figure.FinAngle);
    const std::int32_t away = fin.dx;
    const std::int32_t back = WrapSub(0, fin.dx);
    DrawFinPair(canvas, bar.BarLeft, UpperTop, UpperBottom, back, fin.dy);
    DrawFinPair(canvas, bar.BarRight, UpperTop, UpperBottom, away, fin.dy);
    DrawFinPair(canvas, bar.BarLeft, LowerTop, LowerBottom, away, fin.dy);
    DrawFinPair(canvas, bar.BarRight, LowerTop, LowerBottom, back, fin.dy);

    if (figure.hasFrame()) {
        FramePenSetup(canvas, figure.FrameGray, figure.FrameThickness);
        DrawOutline(canvas, {bar.BarLeft, UpperTop}, {bar.BarRight, UpperBottom});
        DrawOutline(canvas, {bar.BarLeft, LowerTop}, {bar.BarRight, LowerBottom});
    }
}

} // namespace mlstim
