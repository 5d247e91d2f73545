#include "experiment/run/rating_row.h"

#include <algorithm>
#include <cmath>

#include "language/language.h"
#include "experiment/base/local_time.h"
#include "experiment/design/rating_scale.h"
#include "experiment/design/visual_angle.h"

namespace mlstim {

namespace {

// A length in degrees, finite for every length, pitch and distance: a pitch
// and a distance both near the largest double would overflow the size and
// the distance in millimetres to infinity, and their ratio to NaN. The angle
// depends only on the ratio of pitch to distance, so both are then scaled
// down together.
double Degrees(std::int32_t pixels, double pixelPitchMm, double viewingDistanceCm)
{
    const double degrees = PixelsToDeg(pixels, pixelPitchMm, viewingDistanceCm);
    if (std::isfinite(degrees))
        return degrees;
    if (pixels == 0)
        return 0;
    const double scale = std::max(pixelPitchMm, viewingDistanceCm);
    return PixelsToDeg(pixels, pixelPitchMm / scale, viewingDistanceCm / scale);
}

} // namespace

double LengthInDegrees(std::int32_t pixels, double pixelPitchMm, double viewingDistanceCm)
{
    return Degrees(pixels, pixelPitchMm, viewingDistanceCm);
}

ResultRow MakeRatingRow(const Plan& plan, const OpenSession& session, std::size_t trial, std::int32_t rating,
                        std::int64_t responseMs, std::chrono::system_clock::time_point when)
{
    const Trial& shown = session.trials.at(trial);
    const PlanRow& condition = plan.rows.at(shown.condition);
    const RatingCategory* category = FindRating(rating);
    if (!category)
        throw Error(Say("評定 " + std::to_string(rating) + " はありません", "there is no rating " + std::to_string(rating)));

    ResultRow row;
    row.participant = session.record.participant;
    row.plan = plan.fileName;
    row.seed = session.record.seed;
    row.trial = shown.number;
    row.block = shown.block;
    row.planLine = condition.line;
    row.label = condition.label;
    row.kind = FigureKindText(condition.kind);
    row.texts = condition.texts;
    row.comparisonSide = shown.comparisonSide;
    row.rating = category->rating;
    row.wording = std::string(category->wording);
    row.score = category->score;
    row.rtMs = responseMs;
    row.time = LocalIsoTime(when);
    const auto degrees = [&](const Parameter& parameter) {
        return Degrees(condition.values[ParameterIndex(parameter)], session.record.pixelPitchMm,
                       session.record.viewingDistanceCm);
    };
    row.mainLengthDeg = degrees(*FindParameter("main-length"));
    row.compLengthDeg = degrees(*FindParameter("comp-length"));
    row.kindIndex = condition.kind;
    row.values = condition.values;
    return row;
}

ResultRow MakeWithdrawalRow(const ResultRow& rating, std::chrono::system_clock::time_point when)
{
    ResultRow row = rating;
    row.withdrawn = true;
    row.time = LocalIsoTime(when);
    return row;
}

} // namespace mlstim
