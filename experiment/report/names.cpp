#include "experiment/report/names.h"

#include "language/language.h"

namespace mlstim {

std::string ParameterWords(const Parameter& parameter)
{
    return Say(parameter.caption, parameter.description.substr(0, parameter.description.find(';')));
}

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

std::string GroupSeriesName(const Analysis& analysis, const GroupSeries& group)
{
    std::vector<SeriesResult> figure;
    for (const GroupSeries& other : analysis.group)
        figure.push_back(analysis.series[other.series]);
    return SeriesName(analysis.series[group.series], figure);
}

} // namespace mlstim
