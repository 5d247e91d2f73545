#include "experiment/design/series.h"

#include <algorithm>
#include <map>

namespace mlstim {

std::vector<Series> FindSeries(const std::set<ConditionKey>& conditions)
{
    std::vector<Series> found;
    for (std::size_t parameter = 0; parameter < Parameters.size(); ++parameter) {
        // Conditions that agree on everything but this parameter share a key
        // whose value for it is blanked out. The set is ordered, and the
        // parameter is the only difference within a group, so members
        // arrive in no particular order of it: sort below.
        std::map<ConditionKey, std::vector<ConditionKey>> groups;
        for (const ConditionKey& condition : conditions) {
            ConditionKey fixed = condition;
            fixed.values[parameter] = 0;
            groups[fixed].push_back(condition);
        }
        for (auto& [fixed, members] : groups) {
            if (members.size() < 2)
                continue;
            std::sort(members.begin(), members.end(), [parameter](const ConditionKey& a, const ConditionKey& b) {
                return a.values[parameter] < b.values[parameter];
            });
            found.push_back(Series{parameter, std::move(members), {}});
        }
    }
    return found;
}

} // namespace mlstim
