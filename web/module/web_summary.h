#pragma once

#include <map>
#include <string>

#include "experiment/records/results_row.h"
#include "experiment/records/sidecar.h"
#include "web/module/web_json.h"

namespace mlstim::web {

// The closing screen's figure of a participant's standing ratings, made by
// the analysis mlstim-analyze and the desktop session use: the series of
// the figure along comp-length (else along the first parameter a series
// runs along), each with its mean scores and their standard errors, the
// line through them (the model's expected score where the model is fitted,
// else the points joined), its PSE (the model's with its interval, else the
// interpolated one), the axes' titles and ticks, and the PSE lines of the
// closing text.
Json ClosingSummary(const std::map<std::int32_t, ResultRow>& ratings, const SessionRecord& record);

} // namespace mlstim::web
