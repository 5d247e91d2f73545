#include <gtest/gtest.h>

#include <map>
#include <set>

#include "experiment/design/trial_order.h"

namespace mlstim {
namespace {

std::vector<std::size_t> Conditions(const std::vector<Trial>& trials)
{
    std::vector<std::size_t> conditions;
    for (const Trial& trial : trials)
        conditions.push_back(trial.condition);
    return conditions;
}

// The sequence of one seed, pinned: a change of generator, shuffle or range
// mapping changes it, and with it every session's recorded order. The
// values come from a separate Python implementation of mt19937_64 (checked
// against the standard's 10000th value) with the same Fisher-Yates from the
// back and the same rejection of values past the last multiple of the range.
TEST(TrialOrder, PinnedForOneSeed)
{
    const std::vector<std::int32_t> repeats{2, 2, 2, 2};
    EXPECT_EQ(Conditions(MakeTrialSequence(repeats, TrialOrder::Blocked, SidePolicy::Right, 20261215)),
              (std::vector<std::size_t>{2, 0, 3, 1, 3, 2, 1, 0}));
    EXPECT_EQ(Conditions(MakeTrialSequence(repeats, TrialOrder::Random, SidePolicy::Right, 20261215)),
              (std::vector<std::size_t>{1, 3, 3, 2, 0, 0, 2, 1}));
    std::string sides;
    for (const Trial& trial : MakeTrialSequence(repeats, TrialOrder::Blocked, SidePolicy::Random, 20261215))
        sides += trial.comparisonSide == Side::Right ? 'R' : 'L';
    EXPECT_EQ(sides, "RRLLLLLR");
}

TEST(TrialOrder, SameSeedSameSequenceOtherSeedAnother)
{
    const std::vector<std::int32_t> repeats{3, 1, 2, 5, 1, 1, 2};
    for (const TrialOrder order : {TrialOrder::Blocked, TrialOrder::Random}) {
        SCOPED_TRACE(std::string(TrialOrderName(order)));
        const auto first = MakeTrialSequence(repeats, order, SidePolicy::Random, 7);
        EXPECT_EQ(first, MakeTrialSequence(repeats, order, SidePolicy::Random, 7));
        EXPECT_NE(first, MakeTrialSequence(repeats, order, SidePolicy::Random, 8));
    }
}

// Every condition exactly `repeats` times; block b holds once each the
// conditions with at least b repeats; numbers run 1..N.
TEST(TrialOrder, EachConditionRepeatsTimesAndEachBlockOnce)
{
    const std::vector<std::int32_t> repeats{3, 1, 2, 3, 1};
    for (const TrialOrder order : {TrialOrder::Blocked, TrialOrder::Fixed, TrialOrder::Random}) {
        for (std::uint64_t seed = 0; seed < 20; ++seed) {
            SCOPED_TRACE(std::string(TrialOrderName(order)) + " seed " + std::to_string(seed));
            const auto trials = MakeTrialSequence(repeats, order, SidePolicy::Right, seed);
            ASSERT_EQ(trials.size(), 10u);
            std::map<std::size_t, int> shown;
            std::map<std::int32_t, std::multiset<std::size_t>> blocks;
            for (std::size_t i = 0; i < trials.size(); ++i) {
                EXPECT_EQ(trials[i].number, static_cast<std::int32_t>(i + 1));
                ++shown[trials[i].condition];
                blocks[trials[i].block].insert(trials[i].condition);
                if (i > 0) {
                    EXPECT_GE(trials[i].block, trials[i - 1].block);
                }
            }
            for (std::size_t condition = 0; condition < repeats.size(); ++condition)
                EXPECT_EQ(shown[condition], repeats[condition]);
            if (order == TrialOrder::Random) {
                EXPECT_EQ(blocks.size(), 1u);
                continue;
            }
            EXPECT_EQ(blocks[1], (std::multiset<std::size_t>{0, 1, 2, 3, 4}));
            EXPECT_EQ(blocks[2], (std::multiset<std::size_t>{0, 2, 3}));
            EXPECT_EQ(blocks[3], (std::multiset<std::size_t>{0, 3}));
        }
    }
}

TEST(TrialOrder, FixedKeepsThePlansOrderInEachBlock)
{
    const auto trials = MakeTrialSequence(std::vector<std::int32_t>{2, 1, 2}, TrialOrder::Fixed, SidePolicy::Right, 99);
    EXPECT_EQ(Conditions(trials), (std::vector<std::size_t>{0, 1, 2, 0, 2}));
}

TEST(TrialOrder, BlockedShufflesWithinBlocks)
{
    // With 8 conditions a shuffle that leaves every block of 20 seeds in
    // plan order would be a shuffle that does nothing.
    const std::vector<std::int32_t> repeats(8, 2);
    int unshuffled = 0;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        const auto conditions = Conditions(MakeTrialSequence(repeats, TrialOrder::Blocked, SidePolicy::Right, seed));
        unshuffled += std::is_sorted(conditions.begin(), conditions.begin() + 8) ? 1 : 0;
    }
    EXPECT_EQ(unshuffled, 0);
}

TEST(TrialOrder, ComparisonSides)
{
    const std::vector<std::int32_t> repeats{4, 4, 4};
    const auto sides = [&](SidePolicy policy) {
        std::string text;
        for (const Trial& trial : MakeTrialSequence(repeats, TrialOrder::Blocked, policy, 5))
            text += trial.comparisonSide == Side::Right ? 'R' : 'L';
        return text;
    };
    EXPECT_EQ(sides(SidePolicy::Right), std::string(12, 'R'));
    EXPECT_EQ(sides(SidePolicy::Left), std::string(12, 'L'));
    EXPECT_EQ(sides(SidePolicy::Alternate), "RLRLRLRLRLRL");
    const std::string random = sides(SidePolicy::Random);
    EXPECT_NE(random.find('R'), std::string::npos);
    EXPECT_NE(random.find('L'), std::string::npos);
    // The sides are drawn after the order: the order is the same whatever
    // the side policy.
    EXPECT_EQ(Conditions(MakeTrialSequence(repeats, TrialOrder::Blocked, SidePolicy::Random, 5)),
              Conditions(MakeTrialSequence(repeats, TrialOrder::Blocked, SidePolicy::Right, 5)));
}

// Constant stimuli: a trial per comparison length in every block the
// condition reaches, shuffled with the rest; a plan without lengths keeps
// the sequence of its repeats alone, so recorded seeds still give it.
TEST(TrialOrder, ComparisonLengthsAreTrialsOfTheirOwn)
{
    const std::vector<ConditionTrials> conditions{{2, {}}, {2, {100, 120, 140}}, {1, {}}};
    for (const TrialOrder order : {TrialOrder::Blocked, TrialOrder::Fixed, TrialOrder::Random}) {
        SCOPED_TRACE(TrialOrderName(order));
        const std::vector<Trial> trials = MakeTrialSequence(conditions, order, SidePolicy::Alternate, 11);
        ASSERT_EQ(trials.size(), 2u + 6u + 1u);
        std::map<std::pair<std::size_t, std::int32_t>, int> count;
        for (const Trial& trial : trials)
            ++count[{trial.condition, trial.compLength}];
        EXPECT_EQ(count, (std::map<std::pair<std::size_t, std::int32_t>, int>{
                             {{0, 0}, 2}, {{1, 100}, 2}, {{1, 120}, 2}, {{1, 140}, 2}, {{2, 0}, 1}}));
        if (order != TrialOrder::Random) {
            std::multiset<std::int32_t> firstBlock;
            for (const Trial& trial : trials)
                if (trial.block == 1 && trial.condition == 1)
                    firstBlock.insert(trial.compLength);
            EXPECT_EQ(firstBlock, (std::multiset<std::int32_t>{100, 120, 140}));
        }
    }
    EXPECT_EQ(Conditions(MakeTrialSequence(conditions, TrialOrder::Fixed, SidePolicy::Right, 1)),
              (std::vector<std::size_t>{0, 1, 1, 1, 2, 0, 1, 1, 1}));
    const std::vector<ConditionTrials> plain{{2, {}}, {2, {}}, {2, {}}, {2, {}}};
    EXPECT_EQ(MakeTrialSequence(plain, TrialOrder::Blocked, SidePolicy::Random, 20261215),
              MakeTrialSequence(std::vector<std::int32_t>{2, 2, 2, 2}, TrialOrder::Blocked, SidePolicy::Random,
                                20261215));
}

// A trial's repeat counts the trials of its condition and length before it
// in the sequence, whatever the blocks say.
TEST(TrialOrder, RepeatsCountEachConditionAndLength)
{
    const std::vector<Trial> trials{{1, 1, 0, Side::Right},      {2, 1, 1, Side::Right, 100},
                                    {3, 1, 0, Side::Right},      {4, 1, 1, Side::Right, 120},
                                    {5, 1, 1, Side::Right, 100}, {6, 1, 0, Side::Right}};
    EXPECT_EQ(TrialRepeats(trials), (std::vector<std::int32_t>{1, 1, 2, 1, 2, 3}));
}

TEST(TrialOrder, Names)
{
    for (const TrialOrder order : {TrialOrder::Blocked, TrialOrder::Fixed, TrialOrder::Random})
        EXPECT_EQ(ParseTrialOrder(TrialOrderName(order)), order);
    for (const SidePolicy policy : {SidePolicy::Right, SidePolicy::Left, SidePolicy::Alternate, SidePolicy::Random})
        EXPECT_EQ(ParseSidePolicy(SidePolicyName(policy)), policy);
    EXPECT_FALSE(ParseTrialOrder("shuffled"));
    EXPECT_FALSE(ParseSidePolicy("both"));
}

} // namespace
} // namespace mlstim
