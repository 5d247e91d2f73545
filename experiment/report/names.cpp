/*
 * Builds display names for series and parameters. A series is named relative to its siblings: for
 * pooled series, GroupFigure collects that set from analysis.group. GroupSeriesName then keeps the
 * plan's spelling, while SeriesWords swaps only the kind for its translated words.
 */
#include "experiment/report/names.h"

#include "experiment/design/figure_words.h"
#include "language/language.h"
#include "stimulus/parameters.h"

namespace mlstim {

std::string ParameterWords(const Parameter& parameter)
{
    // Without a ';' find gives npos, and substr then keeps the whole description.
    return Say(parameter.caption, parameter.description.substr(0, parameter.description.find(';')));
}

// Compares each condition with the first one, so a single condition gives an empty list. An empty
// analysis does too, since front() is reached only inside the loop over conditions.
std::vector<std::size_t> VaryingParameters(const Analysis& analysis)
{
    std::vector<std::size_t> varying;
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        for (const ConditionResult& condition : analysis.conditions) {
            if (condition.condition.values[i] != analysis.conditions.front().condition.values[i]) {
                varying.push_back(i);
                break;
            }
        }
    }
    return varying;
}

namespace {

std::vector<SeriesResult> GroupFigure(const Analysis& analysis)
{
    std::vector<SeriesResult> figure;
    for (const GroupSeries& other : analysis.group)
        figure.push_back(analysis.series[other.series]);
    return figure;
}

} // namespace

std::string GroupSeriesName(const Analysis& analysis, const GroupSeries& group)
{
    return SeriesName(analysis.series[group.series], GroupFigure(analysis));
}

std::string SeriesWords(const SeriesResult& series, const std::vector<SeriesResult>& figure)
{
    // SeriesName begins with the kind's own name; only that part is for
    // translating, the fixed values are the plan's column names.
    const std::int32_t kind = series.series.Kind();
    // With "outward", 7 characters, substr(7) leaves " fin-length=40", its leading space included.
    return FigureKindWords(kind) + SeriesName(series, figure).substr(FigureKindText(kind).size());
}

std::string GroupSeriesWords(const Analysis& analysis, const GroupSeries& group)
{
    return SeriesWords(analysis.series[group.series], GroupFigure(analysis));
}

} // namespace mlstim
