#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mlstim {

// One point of a series: the varying parameter's value, the mean score of
// the ratings there and their number.
struct SeriesPoint {
    double x = 0;
    double mean = 0;
    std::int64_t n = 0;
};

// A point of subjective equality, or a note saying why there is none. The
// value always lies within the series' range: it is never extrapolated.
struct PseEstimate {
    std::optional<double> value;
    std::string note; // empty when the value needs no comment
};

// Where the mean score crosses 0 (changes sign), by linear interpolation
// between the two neighbouring points (ordered by x) whose means bracket 0;
// where a run of points with a mean of exactly 0 lies between a positive and
// a negative mean, the middle of that run. Means that only touch 0 without a
// change of sign, or are all 0, give no number and a note. Where the means
// cross 0 more than once the smallest crossing is given, with a note.
PseEstimate InterpolatedPse(std::span<const SeriesPoint> points);

// The least-squares line of the score on x over all ratings (a point
// weighing as many ratings as it holds), and where that line crosses 0, if
// that lies within the points' range.
struct LeastSquaresFit {
    std::optional<double> intercept;
    std::optional<double> slope;
    PseEstimate pse;
};
LeastSquaresFit LeastSquaresPse(std::span<const SeriesPoint> points);

// The illusion: a PSE minus the main line's length in pixels, that as a
// percentage of the main line, and in millimetres and degrees of visual
// angle where the pixel pitch (mm) and the viewing distance (cm) are known.
struct Illusion {
    double pixels = 0;
    std::optional<double> percent;
    std::optional<double> millimetres;
    std::optional<double> degrees;
};
Illusion IllusionOf(double pse, std::int32_t mainLength, std::optional<double> pixelPitchMm,
                    std::optional<double> viewingDistanceCm);

} // namespace mlstim
