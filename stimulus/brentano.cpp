#include "stimulus/extended.h"
#include "stimulus/figures.h"
#include "stimulus/steps.h"
#include "stimulus/wrap.h"

namespace mlstim {

FigureLayout LayOutBrentano(const TestFigure& figure)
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

    FigureLayout layout;
    // The thin right segment runs one pixel further than the thick one, up to
    // and including the right end vertex.
    const std::int32_t rightLength = IsThinBar(figure.MainWidth) ? WrapAdd(length, 1) : length;
    layout.bars = {{{BrentanoLeft, top}, length}, {{WrapAdd(BrentanoMiddle, 1), top}, rightLength}};

    layout.finAngle = figure.FinAngle;
    layout.fin = ComputeFinOffsets(figure.FinLength, figure.FinAngle);
    const std::int32_t back = WrapSub(0, layout.fin.dx);
    layout.finPairs = {
        {BrentanoLeft, top, bottom, {back, layout.fin.dy}},
        {BrentanoMiddle, top, bottom, layout.fin},
        {BrentanoRight, top, bottom, {back, layout.fin.dy}},
    };

    // The two outlines share the middle column.
    layout.outlines = {
        {{BrentanoLeft, top}, {BrentanoMiddle, bottom}},
        {{BrentanoMiddle, top}, {BrentanoRight, bottom}},
    };
    return layout;
}

} // namespace mlstim
