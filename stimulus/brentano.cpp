#include "stimulus/extended.h"
#include "stimulus/figures.h"
#include "stimulus/steps.h"
#include "stimulus/wrap.h"

namespace mlstim {

void Brentano(Canvas& canvas, const TestFigure& figure)
{
    // The figure has columns of its own: shifted right by half the fin length,
    // with the middle vertex fixed at 198 + BrentanoShift whatever the length.
    const std::int32_t length = figure.MainLength;
    const std::int32_t BrentanoShift = RoundHalf(figure.FinLength);
    const std::int32_t BrentanoLeft = WrapAdd(WrapSub(StimulusCentre.x, WrapAdd(length, 1)), BrentanoShift);
    const std::int32_t BrentanoMiddle = WrapSub(WrapAdd(BrentanoLeft, length), 1);
    const std::int32_t BrentanoRight = WrapAdd(BrentanoLeft, WrapMul(2, length));
    const std::int32_t top = figure.bar.BarTop;
    const std::int32_t bottom = figure.bar.BarBottom;

    BarFillSetup(canvas, GrayColor(figure.FillGray), figure.MainWidth);
    DrawBar(canvas, {BrentanoLeft, top}, length, figure.MainWidth);
    // The thin right segment runs one pixel further than the thick one, up to
    // and including the right end vertex.
    const std::int32_t rightLength = IsThinBar(figure.MainWidth) ? WrapAdd(length, 1) : length;
    DrawBar(canvas, {WrapAdd(BrentanoMiddle, 1), top}, rightLength, figure.MainWidth);

    FinPenSetup(canvas, figure.FinGray, figure.FinThickness);
    const FinOffsets fin = ComputeFinOffsets(figure.FinLength, figure.FinAngle);
    const std::int32_t back = WrapSub(0, fin.dx);
    DrawFinPair(canvas, BrentanoLeft, top, bottom, back, fin.dy);
    DrawFinPair(canvas, BrentanoMiddle, top, bottom, fin.dx, fin.dy);
    DrawFinPair(canvas, BrentanoRight, top, bottom, back, fin.dy);

    // The two outlines share the middle column.
    if (figure.hasFrame()) {
        FramePenSetup(canvas, figure.FrameGray, figure.FrameThickness);
        DrawOutline(canvas, {BrentanoLeft, top}, {BrentanoMiddle, bottom});
        DrawOutline(canvas, {BrentanoMiddle, top}, {BrentanoRight, bottom});
    }
}

} // namespace mlstim
