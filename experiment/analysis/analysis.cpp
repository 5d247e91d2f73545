/*
 * Gathers ratings per condition and participant, then turns them into means, fitted PSEs, group
 * figures and a paired comparison. RatingTally is filled session by session: ratings first, then
 * that session's viewing, which is matched to the cells just touched. Tallies can be merged, after
 * their plans have been given common numbers. Analyse puts the plans in name order and hands the
 * counts to AnalyseCounts, whose steps build on one another: conditions, series per participant,
 * pooled series, groups, comparison, and last the classic methods. Its parallel steps write into
 * slots sized beforehand and addressed by index.
 */
#include "experiment/analysis/analysis.h"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include "language/language.h"
#include "experiment/base/parallel_for.h"
#include "experiment/design/rating_scale.h"
#include "stimulus/error.h"

namespace mlstim {

namespace {

const std::size_t CompLengthIndex = ParameterIndex(*FindParameter("comp-length"));
const std::size_t MainLengthIndex = ParameterIndex(*FindParameter("main-length"));

// Joins two optional values: a missing one gives way to the other, and when both are there but
// unequal the first is kept and `differs` is set. For 0.25 and 0.27 that returns 0.25 with
// `differs` true. The flag is not cleared here, so one disagreement survives later calls.
std::optional<double> Agreed(std::optional<double> mine, std::optional<double> theirs, bool& differs)
{
    if (!mine)
        return theirs;
    if (theirs && *theirs != *mine)
        differs = true;
    return mine;
}

// A series' figures from the counts of each of its conditions (null: not
// rated), pooled or one participant's, with their viewing.
SeriesResult ResultOf(const Series& series, const std::optional<std::string>& participant,
                      std::span<const CategoryCounts* const> counts, const Viewing& viewing)
{
    SeriesResult result{series, participant, {}, {}, {}};
    result.points.reserve(series.conditions.size());
    result.summaries.reserve(series.conditions.size());
    std::vector<ProbitObservation> observations;
    // Room for the most there can be: one observation for each condition and rating category.
    observations.reserve(series.conditions.size() * RatingScale.size());
    for (std::size_t i = 0; i < series.conditions.size(); ++i) {
        // `counts` runs parallel to `series.conditions`, so an unrated condition is a null entry
        // rather than a shorter list. Skipping it means that `points` can be shorter than
        // `conditions` and must not be indexed by condition.
        if (!counts[i])
            continue;
        const ScoreSummary summary = Summarize(*counts[i]);
        // A cell can exist with nothing left in it. Without a mean it gives no point, no summary
        // and no observations, which keeps `points` and `summaries` in step.
        if (!summary.mean)
            continue;
        // Slot r holds the count of rating r + 1, the reverse of the `rating - 1` in
        // RatingTally::add. With byRating[2] == 4 the fit gets one observation of rating 3 with a
        // count of 4; empty categories are left out.
        for (std::size_t r = 0; r < counts[i]->byRating.size(); ++r) {
            if (counts[i]->byRating[r] > 0)
                observations.push_back(ProbitObservation{static_cast<double>(series.ValueAt(i)),
                                                         static_cast<std::int32_t>(r + 1), counts[i]->byRating[r]});
        }
        result.points.push_back(SeriesPoint{static_cast<double>(series.ValueAt(i)), *summary.mean, summary.n});
        result.summaries.push_back(summary);
    }
    // A PSE is a comparison length, so series along another parameter leave `pse` empty. Later
    // code uses that as the mark of a comp-length series.
    if (IsComparisonLengthSeries(series)) {
        PseResult pse;
        // The first condition speaks for the whole series here, since comp-length is the parameter
        // that varies along it.
        pse.mainLength = series.conditions.front().values[MainLengthIndex];
        pse.interpolated = InterpolatedPse(result.points);
        pse.leastSquares = LeastSquaresPse(result.points);
        // The three estimates can fail independently, and an illusion is filled in just where its
        // PSE exists. GroupOf relies on this when it reads `probitIllusion` after checking the
        // probit PSE alone.
        if (pse.interpolated.value)
            pse.interpolatedIllusion = IllusionOf(*pse.interpolated.value, pse.mainLength, viewing.pixelPitchMm,
                                                  viewing.viewingDistanceCm);
        if (pse.leastSquares.pse.value)
            pse.leastSquaresIllusion = IllusionOf(*pse.leastSquares.pse.value, pse.mainLength,
                                                  viewing.pixelPitchMm, viewing.viewingDistanceCm);
        // The probit fit works on the counts of the single ratings, unlike the two estimates
        // above, which work on the mean points.
        pse.probit = FitCumulativeProbit(observations, ProbitInterval::SmallSample);
        if (pse.probit.pse)
            pse.probitIllusion = IllusionOf(pse.probit.pse->value, pse.mainLength, viewing.pixelPitchMm,
                                            viewing.viewingDistanceCm);
        result.pse = pse;
    }
    return result;
}

// A pooled series' name among those along comp-length, as the tables give it.
std::string NameOf(std::size_t index, const Analysis& analysis)
{
    // SeriesName depends on which other series share the figure. Taking the same set here each
    // time makes the names in messages match those that GroupNamed compares with the request.
    std::vector<SeriesResult> figure;
    for (const SeriesResult& series : analysis.series) {
        if (series.pse)
            figure.push_back(series);
    }
    return SeriesName(analysis.series[index], figure);
}

// The figures of a series across participants (see GroupSeries).
GroupSeries GroupOf(std::size_t index, const Analysis& analysis)
{
    // `index` points into `analysis.series`, and that series must have a `pse`, as it is read
    // without a check. AnalyseCounts tests for it before calling.
    const SeriesResult& pooled = analysis.series[index];
    GroupSeries group;
    group.series = index;
    group.mainLength = pooled.pse->mainLength;
    std::vector<Illusion> illusions;
    for (const SeriesResult& theirs : analysis.participantSeries) {
        // A participant's series belongs to the pooled one when both have the same conditions in
        // the same order. Participants without a rated point were dropped from `participantSeries`
        // earlier, so they appear neither in `participants` nor in `leftOut`.
        if (!theirs.pse || theirs.series.conditions != pooled.series.conditions)
            continue;
        const ProbitResult& probit = theirs.pse->probit;
        // A fit without a PSE must carry its failure, which is read unchecked for the text.
        if (!probit.pse) {
            group.leftOut.emplace_back(*theirs.participant, ProbitFailureText(*probit.failure));
            continue;
        }
        // `participants` and `pses` grow together, entry by entry; CompareGroups pairs them by
        // index.
        group.participants.push_back(*theirs.participant);
        group.pses.push_back(probit.pse->value);
        illusions.push_back(*theirs.pse->probitIllusion);
    }
    group.pse = DescribeSample(group.pses);
    const IllusionSamples samples = DescribeIllusions(illusions);
    group.illusionPixels = samples.pixels;
    group.illusionPercent = samples.percent;
    group.illusionMillimetres = samples.millimetres;
    group.illusionDegrees = samples.degrees;
    return group;
}

// The paired comparison of two groups' PSEs (see GroupComparison).
GroupComparison CompareGroups(std::size_t first, std::size_t second, const Analysis& analysis)
{
    // `first` and `second` index `analysis.group`, not `analysis.series`. The two differ as soon
    // as some series has no PSE result.
    GroupComparison comparison;
    comparison.first = first;
    comparison.second = second;
    const GroupSeries& a = analysis.group[first];
    const GroupSeries& b = analysis.group[second];
    // Pairing goes by name, because each group may have left out different people and equal
    // positions need not mean the same person.
    std::map<std::string, double> theirs;
    for (std::size_t i = 0; i < b.participants.size(); ++i)
        theirs[b.participants[i]] = b.pses[i];
    std::vector<double> mine, others;
    // `mine` and `others` stay parallel, one entry for each person in both groups. If the first
    // group has P1, P2, P3 and the second P2, P3, P4, the pairs are P2 and P3, while P1 and P4 go
    // to the reasons below.
    for (std::size_t i = 0; i < a.participants.size(); ++i) {
        const auto found = theirs.find(a.participants[i]);
        if (found == theirs.end())
            continue;
        comparison.participants.push_back(a.participants[i]);
        mine.push_back(a.pses[i]);
        others.push_back(found->second);
    }
    // Everyone of either series who is not compared, with each series that
    // keeps them out: one without their model PSE, or without their
    // ratings.
    const std::set<std::string> compared(comparison.participants.begin(), comparison.participants.end());
    // Keyed by name so that someone missing from both series gets one entry, with the list in name
    // order. The first pass only collects the names with empty texts; the second writes the
    // reasons.
    std::map<std::string, std::string> reasons;
    for (const GroupSeries* group : {&a, &b}) {
        for (const auto& [participant, why] : group->leftOut)
            reasons.try_emplace(participant);
        for (const std::string& participant : group->participants) {
            if (!compared.contains(participant))
                reasons.try_emplace(participant);
        }
    }
    // This needs the complete list of names from the pass above: a person found through one group
    // may have to be explained by the other.
    for (const GroupSeries* group : {&a, &b}) {
        const std::set<std::string> withPse(group->participants.begin(), group->participants.end());
        std::set<std::string> withoutPse;
        for (const auto& [participant, why] : group->leftOut)
            withoutPse.insert(participant);
        const std::string name = NameOf(group->series, analysis);
        // Someone with a PSE in this group is not kept out by it. Of the rest, those in its
        // `leftOut` had ratings but no model PSE, and those in neither list had no ratings. A
        // person missing from both series gets two reasons joined by "; ".
        for (auto& [participant, text] : reasons) {
            if (withPse.contains(participant))
                continue;
            text += (text.empty() ? "" : "; ") +
                    (withoutPse.contains(participant) ? Say("モデルの PSE がない系列: ", "no model PSE in ")
                                                      : Say("評定のない系列: ", "no ratings in ")) +
                    name;
        }
    }
    comparison.leftOut.assign(reasons.begin(), reasons.end());
    comparison.difference = PairedTest(mine, others);
    return comparison;
}

// The group of the series of this name (SeriesName), if any.
std::optional<std::size_t> GroupNamed(const std::string& name, const Analysis& analysis)
{
    for (std::size_t i = 0; i < analysis.group.size(); ++i) {
        if (NameOf(analysis.group[i].series, analysis) == name)
            return i;
    }
    return std::nullopt;
}

// Without a request, the outward and the inward series are compared if there is exactly one of
// each, and otherwise nothing is. With a request, both names must be found and be different, or an
// Error is thrown.
std::optional<GroupComparison> ComparisonOf(const std::optional<ComparisonRequest>& request,
                                            const Analysis& analysis)
{
    if (!request) {
        std::optional<std::size_t> inward, outward;
        std::size_t inwards = 0, outwards = 0;
        for (std::size_t i = 0; i < analysis.group.size(); ++i) {
            const std::string kind = FigureKindText(analysis.series[analysis.group[i].series].series.Kind());
            if (kind == "inward")
                inward = i, ++inwards;
            if (kind == "outward")
                outward = i, ++outwards;
        }
        // With two inward series, say of different main lengths, there is no single pair to
        // choose, so no comparison is made.
        if (inwards != 1 || outwards != 1)
            return std::nullopt;
        // Outward goes first, so its PSEs are the first sample given to PairedTest; swapping the
        // arguments would swap the samples' roles.
        return CompareGroups(*outward, *inward, analysis);
    }
    const auto first = GroupNamed(request->first, analysis);
    const auto second = GroupNamed(request->second, analysis);
    if (!first || !second || *first == *second) {
        // The message lists the names that would have been accepted, or "-" when no series along
        // comp-length exists.
        std::string names;
        for (const GroupSeries& group : analysis.group)
            names += (names.empty() ? "" : ", ") + NameOf(group.series, analysis);
        if (names.empty())
            names = "-";
        const std::string asked = "'" + request->first + "' / '" + request->second + "'";
        throw Error(Say("--compare " + asked + ": comp-length に沿った異なる 2 つの系列を名前で指定してください（ある系列: " +
                            names + "）",
                        "--compare " + asked + ": name two different series along comp-length (there are: " + names +
                            ")"));
    }
    return CompareGroups(*first, *second, analysis);
}

// The classic methods, with each participant's viewing and the ratings'
// model PSEs of the figures they measured.
MethodsAnalysis MethodsOf(const RatingTally& tally, const Analysis& analysis, std::int32_t discardedReversals)
{
    // The viewing is worked out from the sessions behind these very trials, so a participant whose
    // other sessions had another screen does not lose it here.
    ViewingOf viewing;
    for (const auto& [key, trials] : tally.methods().trials()) {
        const Viewing theirs = tally.viewing(trials);
        viewing[key] = {theirs.pixelPitchMm, theirs.viewingDistanceCm};
    }
    std::vector<RatingPse> ratings;
    for (const SeriesResult& series : analysis.participantSeries) {
        // A participant's series without a model PSE has nothing to set beside the methods'
        // estimates.
        if (!series.pse || !series.pse->probit.pse)
            continue;
        const ProbitPse& pse = *series.pse->probit.pse;
        ratings.push_back({*series.participant, MethodCondition(series.series.conditions.front()),
                           IntervalEstimate{pse.value, pse.se, 0, pse.ciLow, pse.ciHigh}});
    }
    return AnalyseMethods(tally.methods(), viewing, ratings, discardedReversals);
}

// Moves the entries of one map by participant into another, adding those
// both have with add(ours, theirs). The first goes in at the end and each
// next one just after the one before it, without a search, where it belongs
// there: the files' participants come mostly in the order of their names,
// and in long runs when the tallies of two cores meet; a search down the
// tree visits a node out of the cache at each level. The hint is the entry
// before, not the one after it: after the last entry there is only the
// end, which is found by climbing the tree to its root.
template <typename Value, typename Add>
void MergeByName(std::map<std::string, Value>& ours, std::map<std::string, Value>& theirs, const Add& add)
{
    // Whole nodes are taken out of `theirs`, so neither names nor values are copied, and `theirs`
    // is empty afterwards.
    auto hint = ours.end();
    while (!theirs.empty()) {
        auto node = theirs.extract(theirs.begin());
        const auto at = ours.insert(hint, std::move(node));
        // Inserting a node whose key is already there leaves the node with its owner and returns
        // the existing entry. A node that is still filled therefore means that both maps have this
        // name.
        if (node)
            add(at->first, at->second, node.mapped());
        hint = at;
    }
}

} // namespace

// Both figures must be positive to count. With a pitch of 0.25 and a distance of 0, neither is
// kept and the viewing is marked unknown, so half a record is not mistaken for a usable one.
Viewing Viewing::Recorded(double pixelPitchMm, double viewingDistanceCm)
{
    Viewing viewing;
    if (pixelPitchMm > 0 && viewingDistanceCm > 0) {
        viewing.pixelPitchMm = pixelPitchMm;
        viewing.viewingDistanceCm = viewingDistanceCm;
    } else {
        viewing.unknown = true;
    }
    return viewing;
}

// Both flags stick once set. The values do not tell of a disagreement, since the first one seen
// stays in place, so the `viewing` functions below clear them when a flag is set. Merging into a
// default Viewing just takes over the session's.
void Viewing::merge(const Viewing& session)
{
    differs = differs || session.differs;
    unknown = unknown || session.unknown;
    pixelPitchMm = Agreed(pixelPitchMm, session.pixelPitchMm, differs);
    viewingDistanceCm = Agreed(viewingDistanceCm, session.viewingDistanceCm, differs);
}

// Finds or creates the cell and notes it for the addViewing call that follows. The notes point at
// the keys inside the maps, which stay put while other entries are added. `made` tells whether
// this call created the participant's cell for the condition.
CategoryCounts& RatingTally::touch(const std::string& participant, const ConditionKey& condition)
{
    const auto byParticipant = m_counts.try_emplace(condition).first;
    const auto [cell, made] = byParticipant->second.try_emplace(participant);
    m_touched.push_back({&cell->first, &byParticipant->first, made});
    return cell->second;
}

// Returns whether the row changed the counts. False means a rating that is not on the scale, or a
// withdrawal with no matching rating to take back.
bool RatingTally::add(const std::string& participant, const ConditionKey& condition, std::int32_t rating,
                      bool withdrawn)
{
    // This check has to come before the slot is worked out, as `rating - 1` becomes an array
    // index.
    if (!FindRating(rating))
        return false;
    const std::size_t slot = static_cast<std::size_t>(rating - 1);
    if (!withdrawn) {
        ++touch(participant, condition).byRating[slot];
        return true;
    }
    // A withdrawal looks the cell up with `find` instead of `touch`, so it neither creates an
    // empty cell nor marks the condition as rated by the session. It can leave a cell whose counts
    // are all zero, which the analysis skips.
    const auto found = m_counts.find(condition);
    if (found == m_counts.end())
        return false;
    const auto theirs = found->second.find(participant);
    // The count is unsigned or not, but it must not go below zero: without a rating in this slot
    // the withdrawal is refused.
    if (theirs == found->second.end() || theirs->second.byRating[slot] == 0)
        return false;
    --theirs->second.byRating[slot];
    ++m_withdrawn;
    return true;
}

// For callers that fill in counts themselves. The cell is noted like one reached through `add`, so
// addViewing still finds it.
CategoryCounts& RatingTally::cell(const std::string& participant, const ConditionKey& condition)
{
    return touch(participant, condition);
}

// Goes from one viewing for all of a participant's conditions to one for each. Every condition
// rated so far gets `all`, so this must run before a new viewing is merged into `all`. Conditions
// in `leftOut` were first rated in the session being added, to which the earlier viewing does not
// apply. A second call does nothing.
void RatingTally::Split(ParticipantViewing& viewing, const std::string& participant, const Counts& counts,
                        const std::set<ConditionKey>& leftOut)
{
    if (viewing.split)
        return;
    viewing.split = true;
    for (const auto& [condition, byParticipant] : counts) {
        if (byParticipant.contains(participant) && !leftOut.contains(condition))
            viewing.byCondition[condition] = viewing.all;
    }
}

void RatingTally::addViewing(const std::string& participant, const Viewing& viewing)
{
    // This session's cells, and those it made (no earlier session of the
    // participant's rated them).
    std::set<ConditionKey> rated, made;
    // Takes this participant's notes and leaves those of others for their own call. A cell touched
    // several times appears in several notes, which the sets reduce to one.
    std::erase_if(m_touched, [&](const Touched& touched) {
        if (*touched.participant != participant)
            return false;
        rated.insert(*touched.condition);
        if (touched.made)
            made.insert(*touched.condition);
        return true;
    });
    if (m_methods.sessionTrials() > 0)
        m_sessionViewing[m_methods.session()].merge(viewing);
    const auto [found, first] = m_viewing.try_emplace(participant);
    ParticipantViewing& theirs = found->second;
    if (first) {
        theirs.all = viewing;
        return;
    }
    // As long as all sessions agree, the single `all` is enough and no map by condition is built.
    if (!theirs.split && theirs.all == viewing)
        return;
    Split(theirs, participant, m_counts, made);
    for (const ConditionKey& condition : rated)
        theirs.byCondition[condition].merge(viewing);
    // Merged last, since Split has to copy `all` as it was before this session.
    theirs.all.merge(viewing);
}

void RatingTally::addSession(SessionInfo session)
{
    m_sessions.push_back(std::move(session));
}

// Gives the plan's number, adding it at the end if it is new so that numbers already used in keys
// stay valid. When plans are pooled every key gets 0, but the names are still collected for
// PooledPlansText.
std::int32_t RatingTally::planIndex(const std::string& plan)
{
    auto found = std::find(m_plans.begin(), m_plans.end(), plan);
    if (found == m_plans.end())
        found = m_plans.insert(found, plan);
    return m_pooled ? 0 : static_cast<std::int32_t>(found - m_plans.begin());
}

void RatingTally::sortPlans()
{
    std::vector<std::string> sorted = m_plans;
    std::sort(sorted.begin(), sorted.end());
    // `to[i]` is the new number of the plan that had number i. For plans "b", "a" it is {1, 0}.
    std::vector<std::int32_t> to;
    for (const std::string& plan : m_plans)
        to.push_back(m_pooled ? 0
                              : static_cast<std::int32_t>(std::lower_bound(sorted.begin(), sorted.end(), plan) -
                                                          sorted.begin()));
    m_plans = std::move(sorted);
    renumberPlans(to);
}

void RatingTally::renumberPlans(const std::vector<std::int32_t>& to)
{
    bool same = true;
    for (std::size_t i = 0; i < to.size(); ++i)
        same = same && to[i] == static_cast<std::int32_t>(i);
    if (same)
        return;
    // A key counted by add() without a plan read keeps its number.
    const auto renumbered = [&](ConditionKey key) {
        if (key.plan >= 0 && static_cast<std::size_t>(key.plan) < to.size())
            key.plan = to[static_cast<std::size_t>(key.plan)];
        return key;
    };
    // The entries go into a new map because a renumbered key could meet one still waiting. When 0
    // and 1 swap, the old 0 becomes 1 while the old 1 is still in place, and the two would be
    // added up by mistake.
    Counts counts;
    while (!m_counts.empty()) {
        auto node = m_counts.extract(m_counts.begin());
        node.key() = renumbered(node.key());
        const auto inserted = counts.insert(std::move(node));
        // Two old keys can still truly become one, when `to` gives two plans the same number.
        // Their counts are then added by participant.
        if (!inserted.inserted)
            MergeByName(inserted.position->second, inserted.node.mapped(),
                        [](const std::string&, CategoryCounts& ours, const CategoryCounts& theirs) { ours += theirs; });
    }
    m_counts = std::move(counts);
    for (auto& [participant, viewing] : m_viewing) {
        std::map<ConditionKey, Viewing> byCondition;
        // Merged rather than assigned, for the same reason: two old conditions may now share a
        // key.
        for (const auto& [condition, theirs] : viewing.byCondition)
            byCondition[renumbered(condition)].merge(theirs);
        viewing.byCondition = std::move(byCondition);
    }
    // The trials of the methods carry plan numbers too and have to follow the same change.
    m_methods.renumberPlans(to);
}

// Uses up `other`. The notes of touched cells are not taken over, so addViewing must have been
// called for the sessions of both tallies before they are merged.
void RatingTally::merge(RatingTally other)
{
    // The other's plans numbered as ours first: its keys then meet ours.
    std::vector<std::int32_t> to;
    // With plans "a" here and "b", "a" in the other, "b" is added as 1 and `to` is {1, 0}.
    for (const std::string& plan : other.m_plans)
        to.push_back(planIndex(plan));
    other.renumberPlans(to);
    // The viewings first, while each tally's counts still say which
    // conditions its sessions rated.
    MergeByName(m_viewing, other.m_viewing,
                [&](const std::string& participant, ParticipantViewing& ours, ParticipantViewing& theirs) {
                    // Two undivided, equal viewings need no split; the participant keeps the
                    // single record.
                    if (!ours.split && !theirs.split && ours.all == theirs.all)
                        return;
                    // Nothing is left out here, because each tally's counts hold just the
                    // conditions that its own sessions rated.
                    Split(ours, participant, m_counts, {});
                    Split(theirs, participant, other.m_counts, {});
                    for (const auto& [condition, viewing] : theirs.byCondition)
                        ours.byCondition[condition].merge(viewing);
                    ours.all.merge(theirs.all);
                });
    // The entries this tally lacks move over as they are (their nodes
    // spliced); only those both have are added up.
    m_counts.merge(other.m_counts);
    // After the merge above, `other.m_counts` holds only the conditions that both tallies have.
    for (auto& [condition, byParticipant] : other.m_counts)
        MergeByName(m_counts[condition], byParticipant,
                    [](const std::string&, CategoryCounts& ours, const CategoryCounts& theirs) { ours += theirs; });
    m_withdrawn += other.m_withdrawn;
    m_sessionViewing.merge(other.m_sessionViewing);
    for (SessionInfo& session : other.m_sessions)
        m_sessions.push_back(std::move(session));
    m_methods.merge(std::move(other.m_methods));
}

std::vector<SessionInfo> RatingTally::takeSessions()
{
    return std::exchange(m_sessions, {});
}

// With a name, gives that participant's viewing over all sessions, unknown if none was recorded;
// without one, that of everybody together.
Viewing RatingTally::viewing(const std::optional<std::string>& participant) const
{
    Viewing merged;
    if (participant) {
        const auto found = m_viewing.find(*participant);
        if (found != m_viewing.end())
            merged = found->second.all;
        else
            merged.unknown = true;
    } else {
        for (const auto& [name, theirs] : m_viewing)
            merged.merge(theirs.all);
    }
    // Merging keeps the first value even when a later one disagrees, so the figures are cleared
    // here. Otherwise illusions would be worked out from one session's screen for ratings made on
    // several.
    if (merged.differs || merged.unknown)
        merged.pixelPitchMm = merged.viewingDistanceCm = std::nullopt;
    return merged;
}

// Narrows the viewing to the sessions behind the given conditions. A participant with two screens
// can thus still have definite figures for a series that was rated on one of them.
Viewing RatingTally::viewing(const std::string& participant, std::span<const ConditionKey> conditions) const
{
    const auto found = m_viewing.find(participant);
    if (found == m_viewing.end() || !found->second.split)
        return viewing(std::optional(participant));
    Viewing merged;
    for (const ConditionKey& condition : conditions) {
        const auto rated = found->second.byCondition.find(condition);
        if (rated != found->second.byCondition.end())
            merged.merge(rated->second);
    }
    // Nothing was merged, so no viewing is on record for these conditions, which counts as unknown
    // rather than as agreement.
    if (merged == Viewing{})
        merged.unknown = true;
    if (merged.differs || merged.unknown)
        merged.pixelPitchMm = merged.viewingDistanceCm = std::nullopt;
    return merged;
}

// The trials' ids begin with their session, which is how the viewing stored by addViewing is
// found. One session without a record makes the whole result unknown.
Viewing RatingTally::viewing(const MethodTally::Trials& trials) const
{
    Viewing merged;
    for (const auto& [id, rows] : trials) {
        const auto found = m_sessionViewing.find(id.first);
        if (found != m_sessionViewing.end()) {
            merged.merge(found->second);
        } else {
            merged.unknown = true;
        }
    }
    if (merged.differs || merged.unknown)
        merged.pixelPitchMm = merged.viewingDistanceCm = std::nullopt;
    return merged;
}

bool IsComparisonLengthSeries(const Series& series)
{
    return series.parameter == CompLengthIndex;
}

namespace {

// The analysis of the tally: of its own counts, or of those taken out of
// it (`owned`), which are freed condition by condition once gathered.
Analysis AnalyseCounts(const RatingTally& tally, RatingTally::Counts* owned,
                       const std::optional<ComparisonRequest>& compare, std::int32_t discardedReversals)
{
    // When the counts were taken out, the tally's own are empty, so everything below has to read
    // them through this reference. The viewings, sessions and plans still come from the tally.
    const RatingTally::Counts& counts = owned ? *owned : tally.counts();
    Analysis analysis;
    analysis.withdrawnRows = tally.withdrawnRows();
    analysis.viewing = tally.viewing(std::nullopt);
    analysis.sessions = tally.sessions();
    analysis.plans = tally.plans();
    analysis.plansPooled = tally.plansPooled();
    // Each condition's figures, pooled and by participant, on every core.
    // A condition whose every rating was withdrawn is no condition.
    std::vector<const RatingTally::Counts::value_type*> tallied;
    // The tasks reach their entries by number, which a map does not offer.
    for (const auto& entry : counts)
        tallied.push_back(&entry);
    std::vector<RatingTally::Counts::mapped_type*> release;
    // Walking the same map gives the same order, so `release[i]` belongs to `tallied[i]`.
    if (owned) {
        for (auto& [condition, byParticipant] : *owned)
            release.push_back(&byParticipant);
    }
    std::vector<ConditionResult> conditions(tallied.size());
    // Each task writes to `conditions[i]` and clears its own participant map alone, so no lock is
    // needed.
    ParallelFor(tallied.size(), [&](std::size_t i, std::size_t) {
        const auto& [condition, byParticipant] = *tallied[i];
        ConditionResult& result = conditions[i];
        result.condition = condition;
        result.byParticipant.reserve(byParticipant.size());
        for (const auto& [participant, counts] : byParticipant) {
            if (counts.Total() == 0)
                continue;
            result.counts += counts;
            result.byParticipant.emplace_back(participant, std::pair{counts, Summarize(counts)});
        }
        result.summary = Summarize(result.counts);
        // The names and counts have been copied into `result` by now, so the source can go. This
        // keeps the two from being held in full side by side.
        if (owned)
            release[i]->clear();
    });
    std::set<ConditionKey> ratedConditions;
    std::vector<CategoryCounts> pooled;
    // Done in one thread and in key order: `analysis.conditions` stays sorted, which the binary
    // search for `rows` needs.
    for (ConditionResult& result : conditions) {
        if (result.counts.Total() == 0)
            continue;
        // The participants come in the order of their names: the walk along
        // the set of all participants never turns back.
        auto known = analysis.participants.begin();
        for (const auto& [participant, figures] : result.byParticipant) {
            while (known != analysis.participants.end() && *known < participant)
                ++known;
            if (known == analysis.participants.end() || *known != participant)
                known = analysis.participants.insert(known, participant);
        }
        analysis.ratings += result.summary.n;
        ratedConditions.insert(result.condition);
        pooled.push_back(result.counts);
        analysis.conditions.push_back(std::move(result));
    }
    // `pooled` was filled together with `analysis.conditions`, so scale value j belongs to
    // condition j.
    analysis.scale = ScaleSuccessiveCategories(pooled);
    for (std::size_t j = 0; j < analysis.conditions.size(); ++j)
        analysis.conditions[j].scaleValue = analysis.scale.scaleValues[j];

    // Every series, each participant's and the pooled ones after them, is
    // fitted on its own, on every core. The counts come from the
    // conditions' figures: where each series' conditions are among them,
    // and where each participant is among each condition's, found in one
    // walk along it (both in the order of the names).
    std::vector<Series> series = FindSeries(ratedConditions);
    for (Series& one : series) {
        const std::size_t plan = static_cast<std::size_t>(one.conditions.front().plan);
        // A negative plan number turns into a huge one in the cast above and fails this test,
        // leaving the series without a plan name.
        if (!tally.plansPooled() && plan < tally.plans().size())
            one.plan = tally.plans()[plan];
    }
    std::vector<std::vector<std::size_t>> rows(series.size()); // into analysis.conditions
    for (std::size_t s = 0; s < series.size(); ++s) {
        for (const ConditionKey& condition : series[s].conditions) {
            // The search finds the exact key, as the series were built from the same conditions
            // that were kept in `analysis.conditions`.
            const auto found = std::lower_bound(
                analysis.conditions.begin(), analysis.conditions.end(), condition,
                [](const ConditionResult& result, const ConditionKey& key) { return result.condition < key; });
            rows[s].push_back(static_cast<std::size_t>(found - analysis.conditions.begin()));
        }
    }
    // The pointers lead into the nodes of the participants' set, which do not move. A person's
    // index here is their rank by name.
    const std::vector<const std::string*> people = [&] {
        std::vector<const std::string*> names;
        for (const std::string& participant : analysis.participants)
            names.push_back(&participant);
        return names;
    }();
    std::vector<std::vector<std::size_t>> who(analysis.conditions.size()); // each one's participants by index
    ParallelFor(analysis.conditions.size(), [&](std::size_t j, std::size_t) {
        std::size_t k = 0;
        who[j].reserve(analysis.conditions[j].byParticipant.size());
        for (const auto& [participant, figures] : analysis.conditions[j].byParticipant) {
            // No test for the end is needed: everyone in a condition was put into the set of
            // participants above.
            while (*people[k] != participant)
                ++k;
            who[j].push_back(k);
        }
    });
    // Filled in place; the pooled ones then moved out, and the
    // participants' without a rated point dropped.
    std::vector<SeriesResult>& results = analysis.participantSeries;
    const std::size_t perParticipant = series.size();
    results.reserve(people.size() * perParticipant + series.size());
    // Series s of person i is at i * perParticipant + s, and the pooled ones follow. With 3 people
    // and 2 series there are 8 places: person 1 has 2 and 3, and the pooled series have 6 and 7.
    // Sizing it now lets the tasks write without moving anything.
    results.resize(people.size() * perParticipant + series.size());
    // Each participant's series with the viewing of the sessions behind
    // it; then the pooled ones, with that of every participant's sessions
    // behind them.
    std::vector<Viewing> behind(people.size() * perParticipant);
    ParallelFor(people.size(), [&](std::size_t i, std::size_t) {
        std::vector<const CategoryCounts*> counts;
        for (std::size_t s = 0; s < series.size(); ++s) {
            counts.clear();
            for (const std::size_t j : rows[s]) {
                // `who[j]` is sorted and parallel to the condition's `byParticipant`, so the
                // position found in one is valid in the other. A null pointer tells ResultOf that
                // this person did not rate the condition.
                const auto found = std::lower_bound(who[j].begin(), who[j].end(), i);
                counts.push_back(found != who[j].end() && *found == i
                                     ? &analysis.conditions[j].byParticipant[static_cast<std::size_t>(found - who[j].begin())].second.first
                                     : nullptr);
            }
            // The place keeps its default result, whose empty `points` get it dropped further
            // down.
            if (std::none_of(counts.begin(), counts.end(), [](const CategoryCounts* cell) { return cell; }))
                continue;
            behind[i * perParticipant + s] = tally.viewing(*people[i], series[s].conditions);
            results[i * perParticipant + s] =
                ResultOf(series[s], *people[i], counts, behind[i * perParticipant + s]);
        }
    });
    // Has to follow the loop over people, since it reads their points and viewings.
    ParallelFor(series.size(), [&](std::size_t s, std::size_t) {
        std::vector<const CategoryCounts*> counts;
        for (const std::size_t j : rows[s])
            counts.push_back(&analysis.conditions[j].counts);
        Viewing viewing;
        for (std::size_t i = 0; i < people.size(); ++i) {
            // People without a point in this series do not count, or their unknown viewing would
            // take the figures from everyone else.
            if (!results[i * perParticipant + s].points.empty())
                viewing.merge(behind[i * perParticipant + s]);
        }
        if (viewing.differs || viewing.unknown)
            viewing.pixelPitchMm = viewing.viewingDistanceCm = std::nullopt;
        results[people.size() * perParticipant + s] = ResultOf(series[s], std::nullopt, counts, viewing);
    });
    // The pooled series are found by their distance from the end, so they are moved out before the
    // empty results are erased.
    const auto firstPooled = results.end() - static_cast<std::ptrdiff_t>(series.size());
    analysis.series.assign(std::make_move_iterator(firstPooled), std::make_move_iterator(results.end()));
    results.erase(firstPooled, results.end());
    std::erase_if(results, [](const SeriesResult& result) { return result.points.empty(); });
    // Each series' group on its own core: each walks every participant's
    // series.
    std::vector<std::optional<GroupSeries>> groups(analysis.series.size());
    // GroupOf reads `series` and `participantSeries`, both of which are final from here on. The
    // optional places keep the tasks apart; the loop below then closes the gaps in the order of
    // the series.
    ParallelFor(groups.size(), [&](std::size_t i, std::size_t) {
        if (analysis.series[i].pse)
            groups[i] = GroupOf(i, analysis);
    });
    for (std::optional<GroupSeries>& group : groups) {
        if (group)
            analysis.group.push_back(std::move(*group));
    }
    analysis.comparison = ComparisonOf(compare, analysis);
    if (!tally.methods().empty()) {
        analysis.methods = MethodsOf(tally, analysis, discardedReversals);
        // Someone may have done a classic method without giving ratings, and would otherwise be
        // missing from the participants.
        for (const MethodEstimate& estimate : analysis.methods.estimates)
            analysis.participants.insert(estimate.participant);
    }
    return analysis;
}

} // namespace

// Leaves the caller's tally as it is, at the price of a copy when its plans are not yet in order.
Analysis Analyse(const RatingTally& tally, const std::optional<ComparisonRequest>& compare,
                 std::int32_t discardedReversals)
{
    // The plans are numbered in the order of their names, however the
    // files were read: the tables come out the same.
    if (!std::is_sorted(tally.plans().begin(), tally.plans().end())) {
        RatingTally sorted = tally;
        sorted.sortPlans();
        return AnalyseCounts(sorted, nullptr, compare, discardedReversals);
    }
    return AnalyseCounts(tally, nullptr, compare, discardedReversals);
}

Analysis Analyse(RatingTally&& tally, const std::optional<ComparisonRequest>& compare,
                 std::int32_t discardedReversals)
{
    // Sorting comes before the counts are taken, because it renumbers the keys inside them. The
    // caller's tally has no counts left afterwards.
    tally.sortPlans();
    RatingTally::Counts counts = tally.takeCounts();
    return AnalyseCounts(tally, &counts, compare, discardedReversals);
}

namespace {

// A series' name without its plan (see SeriesName).
std::string FixedValuesName(const SeriesResult& series, const std::vector<SeriesResult>& figure)
{
    // Adds just the values that tell this series from others of its kind in the figure. Two inward
    // series with main lengths 100 and 200 become "inward main-length=100" and "inward
    // main-length=200"; one alone is plain "inward".
    std::string name = FigureKindText(series.series.Kind());
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (i == series.series.parameter)
            continue;
        for (const SeriesResult& other : figure) {
            if (other.series.Kind() == series.series.Kind() &&
                other.series.conditions.front().values[i] != series.series.conditions.front().values[i]) {
                name += " " + std::string(Parameters[i].name) + "=" +
                        std::to_string(series.series.conditions.front().values[i]);
                break;
            }
        }
    }
    return name;
}

} // namespace

// The result depends on `figure`, so names are comparable only when made with the same one. The
// plan is added in parentheses when a series of another plan, along the same parameter, would
// otherwise have the same name.
std::string SeriesName(const SeriesResult& series, const std::vector<SeriesResult>& figure)
{
    std::string name = FixedValuesName(series, figure);
    // Only plans kept apart have names here, and only then can two series
    // share the rest of theirs.
    for (const SeriesResult& other : figure) {
        if (other.series.plan != series.series.plan && other.series.parameter == series.series.parameter &&
            FixedValuesName(other, figure) == name)
            return name + " (" + series.series.plan + ")";
    }
    return name;
}

// Goes by the plans of the rated conditions, not by the list of plans read: two plans of which one
// has no ratings do not count as apart.
bool PlansApart(const Analysis& analysis)
{
    if (analysis.plansPooled)
        return false;
    for (const ConditionResult& condition : analysis.conditions) {
        if (condition.condition.plan != analysis.conditions.front().condition.plan)
            return true;
    }
    return false;
}

std::string PooledPlansText(const Analysis& analysis)
{
    // With fewer than two plans nothing was put together, so there is nothing to report.
    if (!analysis.plansPooled || analysis.plans.size() < 2)
        return {};
    std::string plans;
    for (const std::string& plan : analysis.plans)
        plans += (plans.empty() ? "" : ", ") + plan;
    return Say("計画をまとめて分析しました: ", "Plans pooled: ") + plans;
}

} // namespace mlstim
