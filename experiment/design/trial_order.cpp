/*
 * Builds the list of trials for a session from each condition's repeats and comparison lengths,
 * and converts orders and sides to and from their names. One generator, started from the seed,
 * first shuffles the trials and then draws random sides, so the same inputs give the same
 * sequence. Changing the number or order of draws changes what an existing seed produces. Repeat
 * counts are worked out afterwards from the finished sequence.
 */
#include "experiment/design/trial_order.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <utility>

namespace mlstim {

namespace {

constexpr std::array<std::pair<std::string_view, TrialOrder>, 3> OrderNames{{
    {"blocked", TrialOrder::Blocked},
    {"fixed", TrialOrder::Fixed},
    {"random", TrialOrder::Random},
}};

constexpr std::array<std::pair<std::string_view, SidePolicy>, 4> SidePolicyNames{{
    {"right", SidePolicy::Right},
    {"left", SidePolicy::Left},
    {"alternate", SidePolicy::Alternate},
    {"random", SidePolicy::Random},
}};

// The match is exact, case included: "Blocked" finds nothing.
template <typename Value, std::size_t N>
std::optional<Value> FindByName(const std::array<std::pair<std::string_view, Value>, N>& names, std::string_view name)
{
    for (const auto& [known, value] : names) {
        if (known == name)
            return value;
    }
    return std::nullopt;
}

// A value absent from the table gives an empty name, so a new enumerator needs its row there.
template <typename Value, std::size_t N>
std::string_view NameOf(const std::array<std::pair<std::string_view, Value>, N>& names, Value value)
{
    for (const auto& [name, known] : names) {
        if (known == value)
            return name;
    }
    return {};
}

// 0..bound-1 without bias: the generator's values past the last whole
// multiple of bound are drawn again.
std::uint64_t UniformBelow(std::mt19937_64& generator, std::uint64_t bound)
{
    // For bound 10 the largest value ends in 5, so limit ends in 0 and the top six values are
    // redrawn; keeping them would favour the remainders 0 to 5. The bound must not be 0.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t value;
    do {
        value = generator();
    } while (value >= limit);
    return value % bound;
}

// Fisher-Yates, from the back.
void Shuffle(std::mt19937_64& generator, std::span<Trial> trials)
{
    // Position i - 1 swaps with one of 0..i-1, itself included, so a trial may stay where it is.
    // Lists of zero or one trial draw nothing from the generator.
    for (std::size_t i = trials.size(); i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(UniformBelow(generator, i));
        std::swap(trials[i - 1], trials[j]);
    }
}

} // namespace

std::optional<TrialOrder> ParseTrialOrder(std::string_view name)
{
    return FindByName(OrderNames, name);
}

std::string_view TrialOrderName(TrialOrder order)
{
    return NameOf(OrderNames, order);
}

std::optional<SidePolicy> ParseSidePolicy(std::string_view name)
{
    return FindByName(SidePolicyNames, name);
}

std::string_view SidePolicyName(SidePolicy policy)
{
    return NameOf(SidePolicyNames, policy);
}

std::optional<Side> ParseSide(std::string_view name)
{
    if (name == "right")
        return Side::Right;
    if (name == "left")
        return Side::Left;
    return std::nullopt;
}

std::string_view SideName(Side side)
{
    return side == Side::Right ? "right" : "left";
}

std::vector<Trial> MakeTrialSequence(std::span<const std::int32_t> repeats, TrialOrder order, SidePolicy sides,
                                     std::uint64_t seed)
{
    std::vector<ConditionTrials> conditions;
    // With no comparison lengths, a condition makes one trial per repeat.
    for (const std::int32_t count : repeats)
        conditions.push_back({count, {}});
    return MakeTrialSequence(conditions, order, sides, seed);
}

std::vector<Trial> MakeTrialSequence(std::span<const ConditionTrials> conditions, TrialOrder order, SidePolicy sides,
                                     std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::int32_t blocks = 0;
    for (const ConditionTrials& condition : conditions)
        blocks = std::max(blocks, condition.repeats);

    std::vector<Trial> trials;
    for (std::int32_t block = 1; block <= blocks; ++block) {
        const std::size_t start = trials.size();
        const std::int32_t shownBlock = order == TrialOrder::Random ? 1 : block;
        for (std::size_t condition = 0; condition < conditions.size(); ++condition) {
            // Conditions with fewer repeats drop out of the later blocks: repeats of 3 and 1 give
            // blocks of 2, 1 and 1 trials.
            if (conditions[condition].repeats < block)
                continue;
            if (conditions[condition].compLengths.empty())
                trials.push_back({0, shownBlock, condition, Side::Right});
            for (const std::int32_t length : conditions[condition].compLengths)
                trials.push_back({0, shownBlock, condition, Side::Right, length});
        }
        // Only the trials added by this block are shuffled, so none crosses into another block.
        if (order == TrialOrder::Blocked)
            Shuffle(generator, std::span(trials).subspan(start));
    }
    if (order == TrialOrder::Random)
        Shuffle(generator, trials);

    // The sides are drawn after the order, so a change of side policy
    // leaves the order of a seed as it was.
    for (std::size_t i = 0; i < trials.size(); ++i) {
        Trial& trial = trials[i];
        // Numbered after shuffling, so numbers run from 1 in order of presentation; the 0 and the
        // right side set above are placeholders.
        trial.number = static_cast<std::int32_t>(i + 1);
        switch (sides) {
        case SidePolicy::Right:
            trial.comparisonSide = Side::Right;
            break;
        case SidePolicy::Left:
            trial.comparisonSide = Side::Left;
            break;
        case SidePolicy::Alternate:
            trial.comparisonSide = i % 2 == 0 ? Side::Right : Side::Left;
            break;
        case SidePolicy::Random:
            // Each side is an independent draw, so left and right need not come out equal in
            // number.
            trial.comparisonSide = UniformBelow(generator, 2) == 0 ? Side::Right : Side::Left;
            break;
        }
    }
    return trials;
}

std::vector<std::int32_t> TrialRepeats(std::span<const Trial> trials)
{
    std::map<std::pair<std::size_t, std::int32_t>, std::int32_t> seen;
    std::vector<std::int32_t> repeats;
    repeats.reserve(trials.size());
    // A new key starts at 0, so its first trial counts as 1. Conditions 0, 1, 0 with equal lengths
    // give 1, 1, 2; a different length of the same condition has its own count.
    for (const Trial& trial : trials)
        repeats.push_back(++seen[{trial.condition, trial.compLength}]);
    return repeats;
}

std::uint64_t RandomSeed()
{
    std::random_device device;
    // Held in 64 bits before the shift, which would otherwise push the first draw out of a 32-bit
    // value.
    const std::uint64_t high = device();
    return high << 32 | static_cast<std::uint64_t>(device());
}

} // namespace mlstim
