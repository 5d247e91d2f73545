#pragma once

#include <chrono>
#include <cstdint>

#include "experiment/records/results_row.h"
#include "experiment/run/session_files.h"

namespace mlstim {

// The results row of a rating of the session's trial at index `trial`:
// the condition's texts as the plan gives them, the rating's wording and
// score from the rating scale, the lengths in degrees at the session's
// recorded pixel pitch and viewing distance.
ResultRow MakeRatingRow(const Plan& plan, const OpenSession& session, std::size_t trial, std::int32_t rating,
                        std::int64_t responseMs, std::chrono::system_clock::time_point when);

// A length in pixels in degrees of visual angle at the pitch and distance,
// finite for every length, pitch and distance.
double LengthInDegrees(std::int32_t pixels, double pixelPitchMm, double viewingDistanceCm);

// The row that withdraws `rating`: its copy marked withdrawn, stamped with
// the time of the withdrawal.
ResultRow MakeWithdrawalRow(const ResultRow& rating, std::chrono::system_clock::time_point when);

} // namespace mlstim
