/*
 * Finds where a series of mean scores crosses 0, either between neighbouring points or on a
 * weighted least-squares line, and expresses such a crossing as an illusion size. Both estimators
 * drop points without ratings first and read the range from the first and last point left, so the
 * series must come in ascending x. Without a usable crossing the value stays empty and the note
 * says why.
 */
#include "experiment/pse.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "experiment/visual_angle.h"

namespace mlstim {

namespace {

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Needs at least one point; both callers have already returned when fewer than two are left.
std::string RangeText(std::span<const SeriesPoint> points)
{
    return Number(points.front().x) + "..." + Number(points.back().x);
}

} // namespace

PseEstimate InterpolatedPse(std::span<const SeriesPoint> all)
{
    std::vector<SeriesPoint> points;
    for (const SeriesPoint& point : all) {
        if (point.n > 0)
            points.push_back(point);
    }
    if (points.size() < 2)
        return {std::nullopt, "fewer than two rated points"};
    std::optional<double> first;
    int crossings = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const SeriesPoint& a = points[i];
        // Means of 1, 0, -1 count once, here: the sign test below is strict and ignores segments
        // that touch 0.
        if (a.mean == 0) {
            // A run of zeros is one crossing, at its first point.
            if (i == 0 || points[i - 1].mean != 0) {
                ++crossings;
                if (!first)
                    first = a.x;
            }
            continue;
        }
        if (i + 1 == points.size())
            break;
        const SeriesPoint& b = points[i + 1];
        if ((a.mean > 0 && b.mean < 0) || (a.mean < 0 && b.mean > 0)) {
            ++crossings;
            // From (100, 1) to (110, -3) this gives 100 + (-1 * 10) / -4 = 102.5; opposite signs
            // keep the divisor from being 0.
            if (!first)
                first = a.x + (0 - a.mean) * (b.x - a.x) / (b.mean - a.mean);
        }
    }
    if (!first)
        return {std::nullopt, "the mean score does not cross 0 within " + RangeText(points)};
    // Here the note accompanies a value rather than replacing it.
    if (crossings > 1)
        return {first, "the mean score crosses 0 " + std::to_string(crossings) + " times; the first is given"};
    return {first, {}};
}

LeastSquaresFit LeastSquaresPse(std::span<const SeriesPoint> all)
{
    std::vector<SeriesPoint> points;
    double n = 0, sumX = 0, sumY = 0;
    for (const SeriesPoint& point : all) {
        if (point.n <= 0)
            continue;
        points.push_back(point);
        // Weighting by n gives the line that fitting each rating separately would give.
        const double weight = static_cast<double>(point.n);
        n += weight;
        sumX += weight * point.x;
        sumY += weight * point.mean;
    }
    LeastSquaresFit fit;
    if (points.size() < 2) {
        fit.pse.note = "fewer than two rated points";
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
        fit.pse.note = "all points at one value";
        return fit;
    }
    const double slope = sxy / sxx;
    fit.slope = slope;
    fit.intercept = meanY - slope * meanX;
    const std::string range = RangeText(points);
    if (slope == 0) {
        fit.pse.note = "the fitted line is flat: no crossing of 0 within " + range;
        return fit;
    }
    // The line passes through the two means: with meanX 100, meanY 1 and slope -0.5 it reaches 0
    // at 102.
    const double crossing = meanX - meanY / slope;
    // No extrapolation: a crossing outside the rated range is withheld, though slope and intercept
    // are still returned.
    if (crossing < points.front().x || crossing > points.back().x) {
        fit.pse.note = "the fitted line does not cross 0 within " + range;
        return fit;
    }
    fit.pse.value = crossing;
    return fit;
}

Illusion IllusionOf(double pse, std::int32_t mainLength, std::optional<double> pixelPitchMm,
                    std::optional<double> viewingDistanceCm)
{
    Illusion illusion;
    illusion.pixels = pse - mainLength;
    if (mainLength > 0)
        illusion.percent = 100 * illusion.pixels / mainLength;
    if (pixelPitchMm && *pixelPitchMm > 0) {
        illusion.millimetres = illusion.pixels * *pixelPitchMm;
        // Angles do not grow linearly with length, so the two lengths are converted first and then
        // subtracted.
        if (viewingDistanceCm && *viewingDistanceCm > 0)
            illusion.degrees = PixelsToDeg(pse, *pixelPitchMm, *viewingDistanceCm) -
                               PixelsToDeg(mainLength, *pixelPitchMm, *viewingDistanceCm);
    }
    return illusion;
}

} // namespace mlstim
