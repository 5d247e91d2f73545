#include "stimulus/extended.h"
#include "stimulus/figures.h"
#include "stimulus/wrap.h"

namespace mlstim {

FigureLayout LayOutStackedPair(const TestFigure& figure)
{
    const CentredBar& bar = figure.bar;
    const std::int32_t UpperTop = WrapSub(bar.BarTop, figure.HalfGap);
    const std::int32_t UpperBottom = WrapSub(bar.BarBottom, figure.HalfGap);
    const std::int32_t LowerTop = WrapAdd(bar.BarTop, figure.HalfGap);
    const std::int32_t LowerBottom = WrapAdd(bar.BarBottom, figure.HalfGap);

    FigureLayout layout;
    layout.bars = {{{bar.BarLeft, UpperTop}, figure.MainLength}, {{bar.BarLeft, LowerTop}, figure.MainLength}};

    // One pair of offsets for both figures: the lower one's fins are the
    // upper one's mirrored left to right, never recomputed from 180 - angle,
    // so both have the same extents even where a fin ends on a half pixel.
    layout.finAngle = figure.FinAngle;
    layout.fin = ComputeFinOffsets(figure.FinLength, figure.FinAngle);
    const std::int32_t away = layout.fin.dx;
    const std::int32_t back = WrapSub(0, layout.fin.dx);
    const std::int32_t dy = layout.fin.dy;
    layout.finPairs = {
        {bar.BarLeft, UpperTop, UpperBottom, {back, dy}},
        {bar.BarRight, UpperTop, UpperBottom, {away, dy}},
        {bar.BarLeft, LowerTop, LowerBottom, {away, dy}},
        {bar.BarRight, LowerTop, LowerBottom, {back, dy}},
    };

    layout.outlines = {
        {{bar.BarLeft, UpperTop}, {bar.BarRight, UpperBottom}},
        {{bar.BarLeft, LowerTop}, {bar.BarRight, LowerBottom}},
    };
    return layout;
}

} // namespace mlstim
