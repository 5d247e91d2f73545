/*
 * Lays out a figure of one bar with a fin pair at each end; the two entry points share one builder
 * and differ only in the angle passed.
 */
#include "stimulus/extended.h"
#include "stimulus/figures.h"
#include "stimulus/wrap.h"

namespace mlstim {

namespace {

FigureLayout SingleFigure(const TestFigure& figure, std::int32_t finAngle)
{
    const CentredBar& bar = figure.bar;
    FigureLayout layout;
    layout.finAngle = finAngle;
    layout.fin = ComputeFinOffsets(figure.FinLength, finAngle);
    const FinOffsets& fin = layout.fin;
    layout.bars = {{bar.first(), figure.MainLength}};
    // The left end negates dx, so its fins mirror the right end's.
    layout.finPairs = {
        {bar.BarLeft, bar.BarTop, bar.BarBottom, {WrapSub(0, fin.dx), fin.dy}},
        {bar.BarRight, bar.BarTop, bar.BarBottom, fin},
    };
    layout.outlines = {{bar.first(), bar.last()}};
    return layout;
}

} // namespace

FigureLayout LayOutInwardOnly(const TestFigure& figure)
{
    // A FinAngle of 30 becomes 150, also in layout.finAngle.
    return SingleFigure(figure, WrapSub(180, figure.FinAngle));
}

FigureLayout LayOutOutwardOnly(const TestFigure& figure)
{
    return SingleFigure(figure, figure.FinAngle);
}

} // namespace mlstim
