#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mlstim {

// How the trials of a plan follow each other.
enum class TrialOrder {
    Blocked, // one shuffled pass over the conditions per repetition, each pass a block
    Fixed,   // the same blocks, each in the plan's order
    Random,  // every trial shuffled at once, all in block 1
};

// On which side the comparison stands in each trial; the test stimulus
// takes the other.
enum class SidePolicy { Right, Left, Alternate, Random };
enum class Side { Right, Left };

std::optional<TrialOrder> ParseTrialOrder(std::string_view name);
std::string_view TrialOrderName(TrialOrder order); // "blocked", "fixed", "random"
std::optional<SidePolicy> ParseSidePolicy(std::string_view name);
std::string_view SidePolicyName(SidePolicy policy); // "right", "left", "alternate", "random"
std::optional<Side> ParseSide(std::string_view name);
std::string_view SideName(Side side); // "right", "left"

// One trial of a session.
struct Trial {
    std::int32_t number = 0;    // 1..N in the order shown
    std::int32_t block = 0;     // 1.. (a repetition of the plan)
    std::size_t condition = 0;  // the plan row's index, from 0
    Side comparisonSide = Side::Right;
    // Constant stimuli: the comparison length the trial presents, in
    // pixels; 0 for the other methods, whose lengths come from the row.
    std::int32_t compLength = 0;

    friend bool operator==(const Trial&, const Trial&) = default;
};

// What one condition gives the sequence: its repeats and, for constant
// stimuli, its comparison lengths, each a trial of its own in every block
// (none: one trial per block).
struct ConditionTrials {
    std::int32_t repeats = 1;
    std::vector<std::int32_t> compLengths;
};

// The trials for conditions with these repeats. Block b holds, once each,
// the conditions whose repeats are at least b; with Blocked each block is
// shuffled, with Random the whole sequence is. Alternate puts the
// comparison on the right in odd trials. The sequence depends only on the
// arguments: the generator is std::mt19937_64, whose output the C++
// standard fixes, and the shuffle (Fisher-Yates) and the mapping of its
// output to a range are this file's own, so any machine gives the same.
std::vector<Trial> MakeTrialSequence(std::span<const std::int32_t> repeats, TrialOrder order, SidePolicy sides,
                                     std::uint64_t seed);

// The same with the conditions' comparison lengths: block b holds, once
// each, every comparison length of the conditions whose repeats are at
// least b, in the listed order before any shuffle. Conditions without
// lengths give exactly the sequence of their repeats alone.
std::vector<Trial> MakeTrialSequence(std::span<const ConditionTrials> conditions, TrialOrder order, SidePolicy sides,
                                     std::uint64_t seed);

// Each trial's repeat: its count, from 1, among the trials of the same
// condition and comparison length in the sequence's order (an adjustment
// starts above on odd repeats, a limits series descends on odd ones).
std::vector<std::int32_t> TrialRepeats(std::span<const Trial> trials);

// A seed from the system's source of randomness, for a session given none.
std::uint64_t RandomSeed();

} // namespace mlstim
