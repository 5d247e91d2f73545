#include "experiment/report/answer.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "experiment/report/method_outputs.h"
#include "experiment/report/names.h"
#include "stimulus/parameters.h"

namespace mlstim {

namespace {

// The group figures a row shows, the ratings' (GroupSeries) and a
// method's (MethodGroup) alike.
template <typename Group>
AnswerRow WithFigures(AnswerRow row, const Group& group)
{
    row.mainLength = group.mainLength;
    row.n = group.participants.size();
    row.pixels = group.illusionPixels;
    row.percent = group.illusionPercent;
    row.degrees = group.illusionDegrees;
    return row;
}

} // namespace

std::vector<AnswerRow> AnswerRows(const Analysis& analysis)
{
    const std::size_t compLength = ParameterIndex(*FindParameter("comp-length"));
    // Each method is usually a plan of its own: a figure is one row group
    // whatever the plans behind its methods.
    std::set<ConditionKey> measured;
    for (const MethodGroup& group : analysis.methods.groups)
        measured.insert(AcrossPlans(group.condition));
    std::vector<AnswerRow> rows;
    for (const GroupSeries& group : analysis.group) {
        AnswerRow row;
        row.condition = analysis.series[group.series].series.conditions.front();
        row.condition.values[compLength] = 0;
        // A figure the methods measured too goes by the methods' name, so
        // that its rows read as one figure.
        row.figure = measured.contains(AcrossPlans(row.condition)) ? MethodFigureName(analysis, row.condition)
                                                                   : GroupSeriesWords(analysis, group);
        row.method = "rating";
        rows.push_back(WithFigures(std::move(row), group));
    }
    for (const MethodGroup& group : analysis.methods.groups) {
        AnswerRow row;
        row.condition = group.condition;
        row.figure = MethodFigureName(analysis, group.condition);
        row.method = group.method;
        rows.push_back(WithFigures(std::move(row), group));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const AnswerRow& a, const AnswerRow& b) {
        return std::tuple(AcrossPlans(a.condition), MethodOrder(a.method), a.condition) <
               std::tuple(AcrossPlans(b.condition), MethodOrder(b.method), b.condition);
    });
    return rows;
}

} // namespace mlstim
