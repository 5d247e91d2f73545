#include "stimulus/canvas.h"

#include <algorithm>

#include "stimulus/raster.h"

namespace mlstim {

void Canvas::SetPenWidth(std::int32_t width)
{
    if (width >= 0)
        m_pen.Width = width;
}

void Canvas::strokeSegment(Point from, Point to)
{
    if (m_pen.Style == PenStyle::psClear)
        return;
    const Rgb colour = ColourToRgb(m_pen.Color);
    if (m_pen.Width <= 1)
        PaintThinLine(m_surface, from, to, colour);
    else
        PaintWideLine(m_surface, from, to, m_pen.Width, colour);
}

void Canvas::LineTo(std::int32_t x, std::int32_t y)
{
    const Point to{x, y};
    strokeSegment(m_penPos, to);
    m_penPos = to;
}

void Canvas::Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    // Corners given the wrong way round (from negative lengths) are swapped,
    // so the rectangle is the same whichever corner comes first.
    const std::int64_t left = std::min(x1, x2);
    const std::int64_t right = std::max(x1, x2);
    const std::int64_t top = std::min(y1, y2);
    const std::int64_t bottom = std::max(y1, y2);
    const Rgb brush = ColourToRgb(m_brushColor);

    if (m_pen.Style == PenStyle::psClear) {
        FillBox(m_surface, {left, top, right - 1, bottom - 1}, brush);
        return;
    }

    // The edge runs through the outermost pixels, columns left and right - 1,
    // rows top and bottom - 1; the brush fills what lies inside it.
    if (m_pen.Width <= 1) {
        // A one-pixel edge is the closed path through the four corners, which
        // paints exactly these four one-pixel boxes; in the brush's colour the
        // whole rectangle is one box.
        const Rgb pen = ColourToRgb(m_pen.Color);
        if (pen == brush) {
            FillBox(m_surface, {left, top, right, bottom}, pen);
            return;
        }
        FillBox(m_surface, {left + 1, top + 1, right - 1, bottom - 1}, brush);
        FillBox(m_surface, {left, top, right, top + 1}, pen);
        FillBox(m_surface, {left, bottom - 1, right, bottom}, pen);
        FillBox(m_surface, {left, top, left + 1, bottom}, pen);
        FillBox(m_surface, {right - 1, top, right, bottom}, pen);
        return;
    }
    FillBox(m_surface, {left + 1, top + 1, right - 1, bottom - 1}, brush);
    const auto x0 = static_cast<std::int32_t>(left);
    const auto y0 = static_cast<std::int32_t>(top);
    const auto xn = static_cast<std::int32_t>(right - 1);
    const auto yn = static_cast<std::int32_t>(bottom - 1);
    strokeSegment({x0, y0}, {xn, y0});
    strokeSegment({xn, y0}, {xn, yn});
    strokeSegment({xn, yn}, {x0, yn});
    strokeSegment({x0, yn}, {x0, y0});
}

} // namespace mlstim
