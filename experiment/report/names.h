#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The participant column's text for pooled rows in the summary files.
inline constexpr const char* PooledParticipant = "all";

// A pooled series' name among the series along comp-length.
std::string GroupSeriesName(const Analysis& analysis, const GroupSeries& group);

// The parameters other than the kind in which the conditions differ:
// tables show these and name the rest once.
std::vector<std::size_t> VaryingParameters(const Analysis& analysis);

// The parameter in words, for titles: its window caption in Japanese, its
// description without the notes on odd texts ("comparison length, pixels")
// in English.
std::string ParameterWords(const Parameter& parameter);

} // namespace mlstim
