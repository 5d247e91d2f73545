/*
 * Splits drawing a figure into placing and painting: LayOutFigure picks a layout function by the
 * kind's index, and DrawFigure paints the result without knowing the kind. Both need the same
 * TestFigure, because the layout holds positions and lengths while widths, grays and thicknesses
 * are read from the figure again.
 */
#include "stimulus/figure_layout.h"

#include "stimulus/figures.h"
#include "stimulus/steps.h"

namespace mlstim {

std::optional<FigureLayout> LayOutFigure(const TestFigure& figure, std::int32_t figureKind)
{
    switch (figureKind) {
    case FigureKind::InwardOnly:
        return LayOutInwardOnly(figure);
    case FigureKind::OutwardOnly:
        return LayOutOutwardOnly(figure);
    case FigureKind::StackedPair:
        return LayOutStackedPair(figure);
    case FigureKind::Brentano:
        return LayOutBrentano(figure);
    default:
        return std::nullopt;
    }
}

void DrawFigure(Canvas& canvas, const TestFigure& figure, const FigureLayout& layout)
{
    // DrawBar is passed no colour, so this set-up must come before the loop.
    BarFillSetup(canvas, GrayColor(figure.FillGray), figure.MainWidth);
    for (const BarPlacement& bar : layout.bars)
        DrawBar(canvas, bar.origin, bar.length, figure.MainWidth);

    FinPenSetup(canvas, figure.FinGray, figure.FinThickness);
    for (const FinPairPlacement& pair : layout.finPairs)
        DrawFinPair(canvas, pair.column, pair.top, pair.bottom, pair.fin);

    if (figure.hasFrame()) {
        FramePenSetup(canvas, figure.FrameGray, figure.FrameThickness);
        for (const OutlinePlacement& outline : layout.outlines)
            DrawOutline(canvas, outline.first, outline.last);
    }
}

} // namespace mlstim
