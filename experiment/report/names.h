#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The participant column's text for pooled rows in the summary files.
inline constexpr const char* PooledParticipant = "all";

// A pooled series' name among the series along comp-length, as files keep
// it (SeriesName: "outward fin-length=40").
std::string GroupSeriesName(const Analysis& analysis, const GroupSeries& group);

// A series' name for readers: the figure in the session's language, then the
// fixed values that tell it apart ("外向図形 fin-length=40"). Files and the
// --compare option keep SeriesName's, which scripts and users type.
std::string SeriesWords(const SeriesResult& series, const std::vector<SeriesResult>& figure);

// A pooled series' name for readers.
std::string GroupSeriesWords(const Analysis& analysis, const GroupSeries& group);

// The parameters other than the kind in which the conditions differ:
// tables show these and name the rest once.
std::vector<std::size_t> VaryingParameters(const Analysis& analysis);

// The parameter in words, for titles: its window caption in Japanese, its
// description without the notes on odd texts ("comparison length, pixels")
// in English.
std::string ParameterWords(const Parameter& parameter);

} // namespace mlstim
