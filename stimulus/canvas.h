#pragma once

#include <cstdint>

#include "stimulus/colour.h"
#include "stimulus/geometry.h"
#include "stimulus/surface.h"

namespace mlstim {

enum class PenStyle { psSolid, psClear };

struct Pen {
    ColourValue Color = clBlack;
    std::int32_t Width = 1;
    PenStyle Style = PenStyle::psSolid;
};

// A surface with its drawing state: a pen, a brush colour and a current
// position. The state belongs to the surface and carries over from one
// drawing to the next; only the drawing steps change it.
class Canvas {
public:
    explicit Canvas(int width = Surface::StimulusSize, int height = Surface::StimulusSize)
        : m_surface(width, height)
    {
    }

    const Surface& surface() const { return m_surface; }
    Surface& surface() { return m_surface; }
    int Width() const { return m_surface.width(); }
    int Height() const { return m_surface.height(); }

    const Pen& pen() const { return m_pen; }
    ColourValue brushColor() const { return m_brushColor; }
    Point penPos() const { return m_penPos; }

    void SetPenColor(ColourValue colour) { m_pen.Color = colour; }
    void SetPenStyle(PenStyle style) { m_pen.Style = style; }
    // A negative width is ignored; 0 is kept.
    void SetPenWidth(std::int32_t width);
    void SetBrushColor(ColourValue colour) { m_brushColor = colour; }

    void MoveTo(std::int32_t x, std::int32_t y) { m_penPos = {x, y}; }
    // Draws from the current position to (x, y) with the pen and moves there.
    void LineTo(std::int32_t x, std::int32_t y);
    // The rectangle from (x1, y1) to the exclusive corner (x2, y2): the inside
    // filled with the brush, the edge drawn with the pen. With a clear pen the
    // brush covers x1..x2-2 by y1..y2-2.
    void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

private:
    void strokeSegment(Point from, Point to);

    Surface m_surface;
    Pen m_pen;
    ColourValue m_brushColor = clWhite;
    Point m_penPos;
};

} // namespace mlstim
