#include "stimulus/steps.h"

#include "stimulus/raster.h"
#include "stimulus/wrap.h"

namespace mlstim {

bool IsThinBar(std::int32_t barWidth)
{
    return WrapAdd(barWidth, 1) <= 2;
}

void ClearSurface(Canvas& canvas)
{
    // The clear is the rectangle over the whole surface with a white brush and
    // a clNone pen, which paints white. With a clear pen left over from the
    // last drawing the rectangle's fill would stop one pixel short of the
    // right and bottom edges, so the last column and row are whitened as
    // well: a cleared stimulus is blank whatever pen is left over. The
    // rectangle and its edges change no state but the brush, so the clear is
    // that state and one white fill of the whole surface.
    canvas.SetBrushColor(clWhite);
    canvas.SetPenColor(clBlack);
    Surface& surface = canvas.surface();
    FillBox(surface, surface.bounds(), White);
}

void BarFillSetup(Canvas& canvas, ColourValue fill, std::int32_t barWidth)
{
    canvas.SetPenStyle(PenStyle::psClear);
    canvas.SetBrushColor(fill);
    if (IsThinBar(barWidth)) {
        canvas.SetPenStyle(PenStyle::psSolid);
        canvas.SetPenWidth(1);
        canvas.SetPenColor(fill);
    }
}

void DrawBar(Canvas& canvas, Point origin, std::int32_t length, std::int32_t barWidth)
{
    const std::int32_t end = WrapAdd(origin.x, length);
    if (IsThinBar(barWidth)) {
        canvas.MoveTo(origin.x, origin.y);
        canvas.LineTo(end, origin.y);
    } else {
        canvas.Rectangle(origin.x, origin.y, WrapAdd(end, 1), WrapAdd(WrapAdd(origin.y, barWidth), 1));
    }
}

void FinPenSetup(Canvas& canvas, std::int32_t finGray, std::int32_t finThickness)
{
    canvas.SetPenStyle(PenStyle::psSolid);
    canvas.SetPenColor(GrayColor(finGray));
    canvas.SetPenWidth(finThickness);
    if (finThickness <= 0)
        canvas.SetPenStyle(PenStyle::psClear);
}

void FramePenSetup(Canvas& canvas, std::int32_t frameGray, std::int32_t frameThickness)
{
    canvas.SetPenStyle(PenStyle::psSolid);
    canvas.SetPenColor(GrayColor(frameGray));
    canvas.SetPenWidth(frameThickness);
}

void DrawOutline(Canvas& canvas, Point first, Point last)
{
    canvas.MoveTo(first.x, first.y);
    canvas.LineTo(last.x, first.y);
    canvas.LineTo(last.x, last.y);
    canvas.LineTo(first.x, last.y);
    canvas.LineTo(first.x, first.y);
}

std::array<FinStroke, 2> FinPairStrokes(std::int32_t column, std::int32_t top, std::int32_t bottom, FinOffsets fin)
{
    const std::int32_t end = WrapAdd(column, fin.dx);
    return {{{{column, top}, {end, WrapSub(top, fin.dy)}}, {{column, bottom}, {end, WrapAdd(bottom, fin.dy)}}}};
}

void DrawFinPair(Canvas& canvas, std::int32_t column, std::int32_t top, std::int32_t bottom, FinOffsets fin)
{
    for (const FinStroke& stroke : FinPairStrokes(column, top, bottom, fin)) {
        canvas.MoveTo(stroke.start.x, stroke.start.y);
        canvas.LineTo(stroke.end.x, stroke.end.y);
    }
}

void ConvertTo24Bit(Canvas& canvas)
{
    canvas.surface().convertTo24Bit();
}

} // namespace mlstim
