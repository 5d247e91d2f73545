#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "experiment/design/conditions.h"

namespace mlstim {

// A series' conditions, in order: shared, not copied, by the results made
// from one series (each participant's and the pooled one), read like a
// vector.
class SeriesConditions {
public:
    SeriesConditions() = default;
    SeriesConditions(std::vector<ConditionKey> conditions)
        : m_conditions(std::make_shared<const std::vector<ConditionKey>>(std::move(conditions)))
    {
    }

    const std::vector<ConditionKey>& all() const
    {
        static const std::vector<ConditionKey> none;
        return m_conditions ? *m_conditions : none;
    }
    std::size_t size() const { return all().size(); }
    bool empty() const { return all().empty(); }
    const ConditionKey& operator[](std::size_t i) const { return all()[i]; }
    const ConditionKey& front() const { return all().front(); }
    const ConditionKey& back() const { return all().back(); }
    auto begin() const { return all().begin(); }
    auto end() const { return all().end(); }
    // A copy with one more (the others sharing it keep theirs).
    void push_back(const ConditionKey& condition)
    {
        std::vector<ConditionKey> more = all();
        more.push_back(condition);
        *this = SeriesConditions(std::move(more));
    }
    bool operator==(const SeriesConditions& other) const
    {
        return m_conditions == other.m_conditions || all() == other.all();
    }

private:
    std::shared_ptr<const std::vector<ConditionKey>> m_conditions;
};

// Conditions of one figure kind that differ in exactly one parameter: a
// series along that parameter, its conditions ordered by that parameter's
// value (ascending). A series has two conditions or more.
struct Series {
    std::size_t parameter = 0; // index into Parameters
    std::vector<ConditionKey> conditions;
    // The file name of the plan whose sessions made it, where the analysis
    // tells plans apart (the conditions' plan is its index); empty where
    // plans are pooled.
    std::string plan;

    std::int32_t Kind() const { return conditions.front().kind; }
    std::int32_t ValueAt(std::size_t i) const { return conditions[i].values[parameter]; }
};

// Every series among the conditions, ordered by parameter, then by the fixed
// values. A condition belongs to one series for each parameter along which
// another condition differs from it alone. The figure kind never varies
// within a series: series of different kinds are drawn side by side. Nor
// does the plan: a series is made from the sessions of one plan.
std::vector<Series> FindSeries(const std::set<ConditionKey>& conditions);

} // namespace mlstim
