#include <gtest/gtest.h>

#include "experiment/design/series.h"

namespace mlstim {
namespace {

ConditionKey Condition(std::int32_t kind, std::int32_t finAngle, std::int32_t compLength)
{
    ConditionKey key;
    key.kind = kind;
    for (std::size_t i = 0; i < Parameters.size(); ++i)
        key.values[i] = std::stoi(std::string(Parameters[i].initialText));
    key.values[ParameterIndex(*FindParameter("fin-angle"))] = finAngle;
    key.values[ParameterIndex(*FindParameter("comp-length"))] = compLength;
    return key;
}

TEST(SeriesTest, GroupsConditionsThatDifferInOneParameter)
{
    // Inward at three angles (given out of order), outward at two, and an
    // inward one with another comparison length: two series along the
    // angle (one per kind) and one along the comparison length. Outward
    // 30/160 differs from inward 30/160 only in kind, which is no series,
    // and from inward 45/150 in two parameters.
    const std::set<ConditionKey> conditions{
        Condition(0, 45, 150), Condition(0, 15, 150), Condition(0, 30, 150), Condition(1, 30, 150),
        Condition(1, 60, 150), Condition(0, 30, 160), Condition(2, 30, 170)};
    const std::vector<Series> series = FindSeries(conditions);
    const std::size_t angle = ParameterIndex(*FindParameter("fin-angle"));
    const std::size_t comp = ParameterIndex(*FindParameter("comp-length"));
    ASSERT_EQ(series.size(), 3u);

    EXPECT_EQ(series[0].parameter, angle);
    EXPECT_EQ(series[0].Kind(), 0);
    ASSERT_EQ(series[0].conditions.size(), 3u);
    EXPECT_EQ(series[0].ValueAt(0), 15);
    EXPECT_EQ(series[0].ValueAt(1), 30);
    EXPECT_EQ(series[0].ValueAt(2), 45);

    EXPECT_EQ(series[1].parameter, angle);
    EXPECT_EQ(series[1].Kind(), 1);
    EXPECT_EQ(series[1].conditions.size(), 2u);

    EXPECT_EQ(series[2].parameter, comp);
    EXPECT_EQ(series[2].Kind(), 0);
    ASSERT_EQ(series[2].conditions.size(), 2u);
    EXPECT_EQ(series[2].ValueAt(0), 150);
    EXPECT_EQ(series[2].ValueAt(1), 160);
}

// A series' results share its conditions: one that adds a condition to
// its own copy leaves the others as they were, and copies compare by the
// conditions they hold.
TEST(SeriesTest, CopiesShareTheirConditionsUntilOneChanges)
{
    const std::vector<Series> found = FindSeries({Condition(0, 15, 150), Condition(0, 30, 150)});
    ASSERT_EQ(found.size(), 1u);
    const Series original = found.front();
    Series extended = original;
    EXPECT_EQ(extended.conditions, original.conditions);
    extended.conditions.push_back(Condition(0, 45, 150));
    EXPECT_EQ(original.conditions.size(), 2u);
    ASSERT_EQ(extended.conditions.size(), 3u);
    EXPECT_EQ(extended.ValueAt(2), 45);
    EXPECT_NE(extended.conditions, original.conditions);
    Series rebuilt;
    for (const ConditionKey& condition : original.conditions)
        rebuilt.conditions.push_back(condition);
    EXPECT_EQ(rebuilt.conditions, original.conditions);
}

TEST(SeriesTest, NoSeriesFromOneCondition)
{
    EXPECT_TRUE(FindSeries({Condition(0, 30, 150)}).empty());
    EXPECT_TRUE(FindSeries({}).empty());
}

} // namespace
} // namespace mlstim
