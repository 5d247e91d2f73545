#pragma once

#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The classic methods' part of the analysis's outputs: written only where
// some results row was of a method other than rating, so that a run on
// ratings alone gives exactly the outputs it always gave.

// A figure measured by a method, as tables name it: its kind, and the
// parameters in which the figures measured differ ("outward fin-length=40").
std::string MethodFigureName(const Analysis& analysis, const ConditionKey& condition);

// The printed section: per method, each participant's PSE with its
// interval and the illusion, the method's own figures, the group's
// figures, and the comparison of methods on each figure.
std::string MethodsTable(const Analysis& analysis);

// The group's results per method and figure in words, as GroupSentences
// gives them for the ratings (of one method, or of all), and the paired
// comparisons of the methods on each figure.
std::vector<std::string> MethodGroupSentences(const Analysis& analysis, const std::string& method = {});
std::vector<std::string> MethodComparisonSentences(const Analysis& analysis);

// The start direction across participants (adjustment, limits) in words.
std::vector<std::string> DirectionSentences(const Analysis& analysis);

// Why a participant's difference of the starts has no interval: no spread,
// or too few settings of a start (with the counts, "2 + 2").
std::string NoDirectionIntervalText(const AdjustmentStatistics& statistics);

// methods.csv: one row per participant, figure and method (the group's
// rows are in group.csv, beside the rating model's).
// methods-comparison.csv: one row per figure and pair of methods (the
// ratings' model PSE as "rating"), the paired test of their PSEs with p
// adjusted by Holm over the figure's comparisons.
// methods-direction.csv: one row per method (adjustment, limits) and
// figure, the paired test of the ascending starts against the descending.
std::string MethodsCsv(const Analysis& analysis);
std::string MethodsComparisonCsv(const Analysis& analysis);
std::string MethodsDirectionCsv(const Analysis& analysis);

} // namespace mlstim
