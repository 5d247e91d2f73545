#include "stimulus/extended.h"
#include "stimulus/figures.h"
#include "stimulus/steps.h"
#include "stimulus/wrap.h"

namespace mlstim {

namespace {

void SingleFigure(Canvas& canvas, const TestFigure& figure, std::int32_t finAngle)
{
    const CentredBar& bar = figure.bar;
    BarFillSetup(canvas, GrayColor(figure.FillGray), figure.MainWidth);
    DrawBar(canvas, bar.first(), figure.MainLength, figure.MainWidth);

    FinPenSetup(canvas, figure.FinGray, figure.FinThickness);
    const FinOffsets fin = ComputeFinOffsets(figure.FinLength, finAngle);
    DrawFinPair(canvas, bar.BarLeft, bar.BarTop, bar.BarBottom, WrapSub(0, fin.dx), fin.dy);
    DrawFinPair(canvas, bar.BarRight, bar.BarTop, bar.BarBottom, fin.dx, fin.dy);

    if (figure.hasFrame()) {
        FramePenSetup(canvas, figure.FrameGray, figure.FrameThickness);
        DrawOutline(canvas, bar.first(), bar.last());
    }
}

} // namespace

void InwardOnly(Canvas& canvas, const TestFigure& figure)
{
    SingleFigure(canvas, figure, WrapSub(180, figure.FinAngle));
}

void OutwardOnly(Canvas& canvas, const TestFigure& figure)
{
    SingleFigure(canvas, figure, figure.FinAngle);
}

} // namespace mlstim
