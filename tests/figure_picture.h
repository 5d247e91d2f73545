#pragma once

// Expected pictures of the test figures, composed from the one-pixel line
// definition and the coordinates of each figure, for one-pixel pens only.

#include <optional>

#include "pixels.h"
#include "stimulus/colour.h"
#include "stimulus/extended.h"
#include "stimulus/wrap.h"

namespace mlstim::testing {

class Picture {
public:
    // A line from (x0, y) to (x1, y) and beyond: the pixels of a thin bar or
    // of one side of an outline.
    Picture& line(int x0, int y0, int x1, int y1, Rgb colour)
    {
        for (const auto& [at, c] : ReferenceLine(x0, y0, x1, y1, colour))
            if (at.first >= 0 && at.first < 400 && at.second >= 0 && at.second < 400)
                m_pixels[at] = c;
        return *this;
    }
    Picture& outline(int x1, int y1, int x2, int y2, Rgb colour)
    {
        return line(x1, y1, x2, y1, colour).line(x2, y1, x2, y2, colour).line(x2, y2, x1, y2, colour).line(x1, y2, x1, y1, colour);
    }
    // The fins' far ends wrap at 32 bits, as the figures' arithmetic does.
    Picture& fins(int column, int top, int bottom, int dx, int dy, Rgb colour)
    {
        return line(column, top, WrapAdd(column, dx), WrapSub(top, dy), colour)
            .line(column, bottom, WrapAdd(column, dx), WrapAdd(bottom, dy), colour);
    }
    const PixelMap& pixels() const { return m_pixels; }

private:
    PixelMap m_pixels;
};

struct Look {
    int mainLength = 150;
    int frameGray = 0;
    int fillGray = 255;
    int finGray = 0;
    int finLength = 50;
    int finAngle = 30;
    bool frame = true;
    bool fins = true;
};

inline Rgb Gray(int level)
{
    return ColourToRgb(GrayColor(level));
}

// The single figure with a thin bar whose first pixel is (left, row).
inline PixelMap SingleFigurePicture(const Look& look, int left, int row, int angle)
{
    const FinOffsets fin = ComputeFinOffsets(look.finLength, angle);
    const int right = WrapSub(WrapAdd(left, look.mainLength), 1);
    Picture picture;
    picture.line(left, row, WrapAdd(left, look.mainLength), row, Gray(look.fillGray));
    if (look.fins) {
        picture.fins(left, row, row, WrapSub(0, fin.dx), fin.dy, Gray(look.finGray));
        picture.fins(right, row, row, fin.dx, fin.dy, Gray(look.finGray));
    }
    if (look.frame)
        picture.outline(left, row, right, row, Gray(look.frameGray));
    return picture.pixels();
}

// The stacked pair with thin bars on rows upper and lower.
inline PixelMap StackedPairPicture(const Look& look, int left, int upper, int lower)
{
    const FinOffsets fin = ComputeFinOffsets(look.finLength, look.finAngle);
    const int right = WrapSub(WrapAdd(left, look.mainLength), 1);
    const int back = WrapSub(0, fin.dx);
    Picture picture;
    picture.line(left, upper, WrapAdd(left, look.mainLength), upper, Gray(look.fillGray));
    picture.line(left, lower, WrapAdd(left, look.mainLength), lower, Gray(look.fillGray));
    if (look.fins) {
        const Rgb finColour = Gray(look.finGray);
        picture.fins(left, upper, upper, back, fin.dy, finColour).fins(right, upper, upper, fin.dx, fin.dy, finColour);
        picture.fins(left, lower, lower, fin.dx, fin.dy, finColour).fins(right, lower, lower, back, fin.dy, finColour);
    }
    if (look.frame) {
        picture.outline(left, upper, right, upper, Gray(look.frameGray));
        picture.outline(left, lower, right, lower, Gray(look.frameGray));
    }
    return picture.pixels();
}

// The Brentano figure with the thin line on row 199.
inline PixelMap BrentanoPicture(const Look& look, int left)
{
    const FinOffsets fin = ComputeFinOffsets(look.finLength, look.finAngle);
    const int middle = WrapSub(WrapAdd(left, look.mainLength), 1);
    const int right = WrapAdd(left, WrapMul(2, look.mainLength));
    const int back = WrapSub(0, fin.dx);
    Picture picture;
    picture.line(left, 199, WrapAdd(right, 1), 199, Gray(look.fillGray));
    if (look.fins) {
        const Rgb finColour = Gray(look.finGray);
        picture.fins(left, 199, 199, back, fin.dy, finColour)
            .fins(middle, 199, 199, fin.dx, fin.dy, finColour)
            .fins(right, 199, 199, back, fin.dy, finColour);
    }
    if (look.frame) {
        picture.outline(left, 199, middle, 199, Gray(look.frameGray));
        picture.outline(middle, 199, right, 199, Gray(look.frameGray));
    }
    return picture.pixels();
}

} // namespace mlstim::testing
