/*
 * Locates where the mean score passes through 0 along a series, either between neighbouring points
 * or on a weighted regression line, and converts a PSE into the size of the illusion. Both
 * estimators first drop points without ratings and explain a missing value in a note. They take
 * the first and last remaining points as the ends of the range, so the series must come in
 * ascending x. IllusionOf takes the PSE as a plain number and works with either estimate.
 */
#include "experiment/stats/pse.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "language/language.h"
#include "experiment/design/visual_angle.h"

namespace mlstim {

namespace {

std::string Number(double value)
{
    char text[32];
    // Six significant digits without trailing zeros: 182.5 stays "182.5", while 1000000 becomes
    // "1e+06".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The span must not be empty; both callers have checked for two points by then.
std::string RangeText(std::span<const SeriesPoint> points)
{
    return Number(points.front().x) + "..." + Number(points.back().x);
}

} // namespace

PseEstimate InterpolatedPse(std::span<const SeriesPoint> all)
{
    // Unrated points are removed first so that they cannot pass for a mean of 0, and so that rated
    // points on either side of a gap count as neighbours.
    std::vector<SeriesPoint> points;
    for (const SeriesPoint& point : all) {
        if (point.n > 0)
            points.push_back(point);
    }
    if (points.size() < 2)
        return {std::nullopt, Say("評定のある点が 2 つ未満", "fewer than two rated points")};
    // A crossing is a change of sign: a strictly positive mean on one side,
    // a strictly negative one on the other, perhaps with a run of zeros
    // between. A zero that has the same sign on both sides, or at an end of
    // the series, only touches 0: the crossing might lie anywhere, or
    // nowhere, and no number is honest.
    std::optional<double> first;
    int crossings = 0;
    bool touches = false;
    std::optional<std::size_t> lastSigned; // the last point with a non-zero mean
    for (std::size_t i = 0; i < points.size(); ++i) {
        const SeriesPoint& b = points[i];
        // Skipping a zero leaves lastSigned alone, so the next signed point is compared across the
        // whole run of zeros.
        if (b.mean == 0) {
            touches = true;
            continue;
        }
        if (lastSigned) {
            const SeriesPoint& a = points[*lastSigned];
            if ((a.mean > 0) != (b.mean > 0)) {
                ++crossings;
                if (!first) {
                    // Neighbours are joined by a line: means -0.5 at 180 and 1.5 at 190 cross at
                    // 182.5. The opposite signs keep the divisor from being 0. With zeros at 190
                    // and 200 between signed points, the result is 195; a single zero gives its
                    // own x.
                    if (*lastSigned + 1 == i)
                        first = a.x + (0 - a.mean) * (b.x - a.x) / (b.mean - a.mean);
                    else // the middle of the run of zeros between them
                        first = (points[*lastSigned + 1].x + points[i - 1].x) / 2;
                }
            }
        }
        lastSigned = i;
    }
    if (!first) {
        if (touches)
            return {std::nullopt, Say(RangeText(points) + " の範囲で平均評定値は 0 に触れるだけで、0 を横切りません",
                                      "the mean score touches 0, no crossing within " + RangeText(points))};
        return {std::nullopt, Say(RangeText(points) + " の範囲で平均評定値は 0 を横切りません",
                                  "the mean score does not cross 0 within " + RangeText(points))};
    }
    if (crossings > 1)
        return {first, Say("平均評定値は 0 を " + std::to_string(crossings) + " 回横切ります。最初の交点を示します",
                           "the mean score crosses 0 " + std::to_string(crossings) + " times; the first is given")};
    return {first, {}};
}

// Weighting by n makes the line the one that all the single ratings would give. Slope and
// intercept are stored before the crossing is checked, so they are available even when the PSE is
// only a note.
LeastSquaresFit LeastSquaresPse(std::span<const SeriesPoint> all)
{
    std::vector<SeriesPoint> points;
    double n = 0, sumX = 0, sumY = 0;
    for (const SeriesPoint& point : all) {
        if (point.n <= 0)
            continue;
        points.push_back(point);
        const double weight = static_cast<double>(point.n);
        n += weight;
        sumX += weight * point.x;
        sumY += weight * point.mean;
    }
    LeastSquaresFit fit;
    if (points.size() < 2) {
        fit.pse.note = Say("評定のある点が 2 つ未満", "fewer than two rated points");
        return fit;
    }
    const double meanX = sumX / n, meanY = sumY / n;
    double sxx = 0, sxy = 0;
    for (const SeriesPoint& point : points) {
        const double weight = static_cast<double>(point.n);
        sxx += weight * (point.x - meanX) * (point.x - meanX);
        sxy += weight * (point.x - meanX) * (point.mean - meanY);
    }
    // Distinct x values make sxx positive: FindSeries never repeats one.
    if (!(sxx > 0)) {
        fit.pse.note = Say("すべての点が同じ値", "all points at one value");
        return fit;
    }
    const double slope = sxy / sxx;
    fit.slope = slope;
    fit.intercept = meanY - slope * meanX;
    const std::string range = RangeText(points);
    // Guards the division by slope below.
    if (slope == 0) {
        fit.pse.note = Say("当てはめた直線が水平: " + range + " の範囲で 0 を横切りません", "the fitted line is flat: no crossing of 0 within " + range);
        return fit;
    }
    // The same as -intercept / slope, written from the means: meanX 200, meanY 0.5 and slope 0.05
    // give 190. A crossing exactly on an end point is accepted.
    const double crossing = meanX - meanY / slope;
    if (crossing < points.front().x || crossing > points.back().x) {
        fit.pse.note = Say("当てはめた直線は " + range + " の範囲で 0 を横切りません", "the fitted line does not cross 0 within " + range);
        return fit;
    }
    fit.pse.value = crossing;
    return fit;
}

// Negative when the PSE is shorter than the main line: 190 against 200 at 0.25 mm per pixel gives
// -10 px, -5 % and -2.5 mm. A missing or non-positive pitch leaves out degrees as well as
// millimetres.
Illusion IllusionOf(double pse, std::int32_t mainLength, std::optional<double> pixelPitchMm,
                    std::optional<double> viewingDistanceCm)
{
    Illusion illusion;
    illusion.pixels = pse - mainLength;
    if (mainLength > 0)
        illusion.percent = 100 * illusion.pixels / mainLength;
    if (pixelPitchMm && *pixelPitchMm > 0) {
        illusion.millimetres = illusion.pixels * *pixelPitchMm;
        // Visual angle is not proportional to length, so the angles of the two whole lengths are
        // subtracted instead of converting the pixel difference.
        if (viewingDistanceCm && *viewingDistanceCm > 0)
            illusion.degrees = PixelsToDeg(pse, *pixelPitchMm, *viewingDistanceCm) -
                               PixelsToDeg(mainLength, *pixelPitchMm, *viewingDistanceCm);
    }
    return illusion;
}

} // namespace mlstim
