#pragma once

// Plots of the classic methods, drawn by SeriesChart like the ratings'
// plots: the settings or transition points of adjustment and limits per
// participant and figure with the PSE and its interval; the staircase
// tracks with their reversals marked; the psychometric function of constant
// stimuli over the proportions answered "the comparison looks longer".

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"
#include "plot/series_chart.h"

namespace mlstim {

// A method's pooled plot draws each participant's own figures (settings,
// tracks, curves) up to this many participants; beyond, one column per
// figure holds the distribution of their PSEs, as the ratings' group plot
// does: a class's columns stay readable and the file keeps its size.
inline constexpr std::size_t MethodDetailLimit = 30;

struct MethodFigure {
    std::string method;
    QString subtitle; // whose trials: "2 participants", "P01"
    // The estimates drawn, each with its name in the legend ("inward P01").
    std::vector<std::pair<QString, MethodEstimate>> estimates;
    // Instead of the estimates, for more than MethodDetailLimit participants.
    std::optional<GroupFigure> distribution = {};
};

// One figure per method read (in the tables' order), of every participant
// or of one.
std::vector<MethodFigure> MethodFigures(const Analysis& analysis, const std::optional<std::string>& participant);

} // namespace mlstim
