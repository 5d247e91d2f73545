/*
 * Gathers the rows of the classic psychophysical methods into trials, then turns them into PSEs,
 * illusions, group figures and comparisons between methods. MethodTally files each trial under
 * method, condition and participant, with the session number beside the trial number so that
 * sessions stay apart. AnalyseMethods sorts those keys, has Estimate work out one PSE per key, and
 * passes each run of equal method and condition to GroupOf and DirectionOf. Only then do the
 * ratings' PSEs join, and the methods are compared in pairs on each figure, across plans. An
 * estimate without a PSE stays in the results with a note giving the reason.
 */
#include "experiment/analysis/method_analysis.h"

#include <algorithm>
#include <stdexcept>
#include <set>
#include <tuple>

#include "language/language.h"
#include "experiment/design/method.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/trial_rule.h"
#include "stimulus/parameters.h"

namespace mlstim {

namespace {

// Both indices are looked up once, at static initialisation, and dereferenced unchecked: the
// parameter table must hold these two names.
const std::size_t CompLengthIndex = ParameterIndex(*FindParameter("comp-length"));
const std::size_t MainLengthIndex = ParameterIndex(*FindParameter("main-length"));

IntervalEstimate FromSample(const SampleStatistics& s)
{
    // The bounds are copied as they are, so a sample without an interval gives an estimate without
    // one.
    return {s.mean, s.se, s.df, s.ciLow, s.ciHigh};
}

// Whether a staircase's answer was "the comparison looks longer".
bool ComparisonAnswer(const std::string& answer)
{
    // Used for constant stimuli as well; every other answer counts as "not longer".
    return answer == "comparison";
}

// Fills the estimate by its method, which must be set beforehand. The trials must not be empty,
// nor any trial's rows: front() and back() are taken unchecked, which holds for MethodTally
// because it creates an entry only together with its first row.
void Estimate(MethodEstimate& estimate, const MethodTally::Trials& trials, std::int32_t discarded)
{
    // A trial counts once here, while presentations adds up its rows: two trials of 5 and 7 rows
    // give 2 trials and 12 presentations.
    estimate.trials = static_cast<std::int64_t>(trials.size());
    for (const auto& [id, rows] : trials)
        estimate.presentations += static_cast<std::int64_t>(rows.size());
    if (estimate.method == "adjustment") {
        // Only the last row of an adjustment matters: its length is the setting the participant
        // ended on.
        for (const auto& [id, rows] : trials)
            estimate.settings.push_back({rows.back().length, rows.back().direction == "ascending"});
        estimate.adjustment = AnalyseAdjustment(estimate.settings);
        // The PSE is a mean, which one setting gives; its interval needs
        // two that differ.
        if (estimate.adjustment->all.statistics) {
            estimate.pse = FromSample(*estimate.adjustment->all.statistics);
            if (!estimate.pse->ciLow)
                estimate.note = Say("最終設定がすべて等しく（ばらつき 0）、信頼区間を計算できません",
                                    "all final settings are equal (no spread): no interval");
        } else {
            // With a single setting, that setting is the PSE: one trial ending at 105 gives 105,
            // with no standard error, no bounds and df 0.
            estimate.pse = IntervalEstimate{estimate.settings.front().length, {}, 0, {}, {}};
            estimate.note = Say("調整が 2 回未満で、信頼区間を計算できません",
                                "fewer than two adjustments: no interval");
        }
    } else if (estimate.method == "limits") {
        for (const auto& [id, rows] : trials) {
            LimitsSeries series;
            // The first row decides the direction of the whole series.
            series.descending = rows.front().direction == "descending";
            for (const MethodRow& row : rows)
                series.presentations.push_back({row.length, row.answer});
            estimate.series.push_back(std::move(series));
        }
        estimate.limits = AnalyseLimits(estimate.series);
        estimate.pse = estimate.limits->pse;
        // The reasons go from the graver to the lesser: a missing PSE is told before a missing
        // interval, and only one note is kept.
        if (!estimate.pse)
            estimate.note = Say("下降系列か上昇系列に転換点がなく、PSE を計算できません",
                                "no transition point of descending or of ascending series: no PSE");
        else if (estimate.limits->noInterval == LimitsStatistics::NoInterval::TooFew)
            estimate.note = Say("下降系列か上昇系列の転換点が 2 つ未満で、PSE の信頼区間を計算できません",
                                "fewer than two transition points of descending or of ascending series: no "
                                "interval for the PSE");
        else if (estimate.limits->noInterval == LimitsStatistics::NoInterval::NoSpread)
            estimate.note = Say("転換点が下降系列でも上昇系列でもすべて等しく（ばらつき 0）、PSE の信頼区間を計算できません",
                                "the transition points are all equal in descending and in ascending series (no "
                                "spread): no interval for the PSE");
    } else if (estimate.method == "constant" || estimate.method == "staircase") {
        // Counts on across all trials of this estimate, since series numbers may repeat from trial
        // to trial. Two trials that each interleave series 0 and 1, series 0 shown first, become
        // tracks 1, 2 and 3, 4.
        std::int32_t track = 0;
        for (const auto& [id, rows] : trials) {
            // Each series (track) of the trial in its order of presentation.
            std::map<std::int32_t, std::int32_t> tracks;
            for (const MethodRow& row : rows) {
                const auto [found, added] = tracks.try_emplace(row.series, 0);
                if (added)
                    found->second = ++track;
            }
            // Interleaved series are pulled apart here, so that each track's rows lie together in
            // estimate.tracks, still in their order of presentation.
            for (const auto& [series, number] : tracks) {
                for (const MethodRow& row : rows) {
                    if (row.series == series)
                        estimate.tracks.push_back({number, row.length, ComparisonAnswer(row.answer), row.reversal});
                }
            }
        }
        // The points must be made before the constant branch clears the tracks; only a staircase
        // keeps its tracks in the estimate.
        estimate.points = PsychometricPoints(estimate.tracks);
        if (estimate.method == "constant") {
            estimate.tracks.clear();
            estimate.constant = FitPsychometric(estimate.points);
            if (estimate.constant->pse) {
                const PsychometricPse& pse = *estimate.constant->pse;
                // The interval is the fit's own and not one from a sample of settings, so df is
                // left at 0.
                estimate.pse = IntervalEstimate{pse.value, pse.se, 0, pse.ciLow, pse.ciHigh};
            } else {
                // Relies on the fit giving a failure whenever it gives no PSE.
                estimate.note = PsychometricFailureText(*estimate.constant->failure);
            }
        } else {
            // Must come before AnalyseStaircase, which reads the tracks with their reversals
            // marked.
            MarkReversals(estimate.tracks);
            estimate.staircase = AnalyseStaircase(estimate.tracks, discarded);
            // The PSE passed on to groups and comparisons is the psychometric fit's; the discarded
            // count has no part in the points that were built above.
            const PsychometricResult& fit = estimate.staircase->fit;
            if (fit.pse)
                estimate.pse = IntervalEstimate{fit.pse->value, fit.pse->se, 0, fit.pse->ciLow, fit.pse->ciHigh};
            else
                estimate.note = PsychometricFailureText(*fit.failure);
        }
    }
}

// Pools the participants of one method and condition. Participants, PSEs and illusions are filled
// in step, so an index means the same person in each; those without a PSE go to leftOut with their
// note. An estimate with a PSE must already have its illusion, which AnalyseMethods sets before
// calling this.
MethodGroup GroupOf(const std::string& method, const ConditionKey& condition,
                    const std::vector<const MethodEstimate*>& estimates)
{
    MethodGroup group;
    group.method = method;
    group.condition = condition;
    group.mainLength = condition.values[MainLengthIndex];
    std::vector<Illusion> illusions;
    for (const MethodEstimate* estimate : estimates) {
        if (!estimate->pse) {
            group.leftOut.emplace_back(estimate->participant, estimate->note);
            continue;
        }
        group.participants.push_back(estimate->participant);
        group.pses.push_back(estimate->pse->value);
        illusions.push_back(*estimate->illusion);
    }
    group.pse = DescribeSample(group.pses);
    const IllusionSamples samples = DescribeIllusions(illusions);
    group.illusionPixels = samples.pixels;
    group.illusionPercent = samples.percent;
    group.illusionMillimetres = samples.millimetres;
    group.illusionDegrees = samples.degrees;
    return group;
}

// The start direction across the participants of one method and figure,
// for adjustment and limits; none where no participant has both.
std::optional<DirectionComparison> DirectionOf(const std::vector<const MethodEstimate*>& estimates)
{
    DirectionComparison direction;
    std::vector<double> ascending, descending;
    for (const MethodEstimate* estimate : estimates) {
        // Set anew on each pass, to no effect beyond the first: the caller passes estimates that
        // share method and condition.
        direction.method = estimate->method;
        direction.condition = estimate->condition;
        std::optional<double> up, down;
        if (estimate->adjustment) {
            up = estimate->adjustment->ascendingMean;
            down = estimate->adjustment->descendingMean;
        } else if (estimate->limits) {
            // For limits, the lower threshold stands on the ascending side and the upper one on
            // the descending side, so both methods fit the same paired test.
            up = estimate->limits->lowerThreshold;
            down = estimate->limits->upperThreshold;
        }
        if (!up || !down)
            continue;
        direction.participants.push_back(estimate->participant);
        ascending.push_back(*up);
        descending.push_back(*down);
    }
    // Constant stimuli and staircases end here, as they set neither analysis and so no pair of
    // values.
    if (direction.participants.empty())
        return std::nullopt;
    // The order of the arguments sets the sign of the difference, so ascending must stay first.
    direction.difference = PairedTest(ascending, descending);
    return direction;
}

// Holm's adjustment over the comparisons from `first` on (one figure's)
// that have a p value.
void AdjustByHolm(std::vector<MethodComparison>& comparisons, std::size_t first)
{
    // Pointers into comparisons, parallel to p. They hold only while the vector does not grow, so
    // nothing may be appended in this function.
    std::vector<MethodComparison*> tested;
    std::vector<double> p;
    for (std::size_t i = first; i < comparisons.size(); ++i) {
        const auto& s = comparisons[i].difference.statistics;
        if (s && s->p) {
            tested.push_back(&comparisons[i]);
            p.push_back(*s->p);
        }
    }
    // Holm's method multiplies the smallest p by the number of tests, the next by one less, and
    // never lets a later value fall below an earlier one: 0.01, 0.04, 0.03 become 0.03, 0.06,
    // 0.06. The result is read back in the order of p.
    const std::vector<double> adjusted = HolmAdjusted(p);
    for (std::size_t i = 0; i < tested.size(); ++i)
        tested[i]->holmP = adjusted[i];
}

} // namespace

ConditionKey MethodCondition(ConditionKey condition)
{
    // The comparison length is what these methods vary and measure, so it is blanked: trials at
    // different lengths must fall under one condition.
    condition.values[CompLengthIndex] = 0;
    return condition;
}

ConditionKey AcrossPlans(ConditionKey condition)
{
    // Two conditions that differ only in their plan become equal, which lets one figure be
    // compared across plans.
    condition.plan = AnyPlan;
    return condition;
}

// Every plan in the keys must be a valid index into `to`. A second map is built because renaming
// in place could collide with keys not yet renamed, as when `to` swaps plans 0 and 1. Nodes are
// moved rather than copied, so the row vectors keep their addresses and the pointers in m_current
// stay good.
void MethodTally::renumberPlans(const std::vector<std::int32_t>& to)
{
    std::map<Key, Trials> renumbered;
    while (!m_trials.empty()) {
        auto node = m_trials.extract(m_trials.begin());
        node.key().condition.plan = to[static_cast<std::size_t>(node.key().condition.plan)];
        const auto inserted = renumbered.insert(std::move(node));
        // Two plans were given the same number: their trials are joined. A trial whose session and
        // number are already there would not be taken over, so session numbers must be distinct.
        if (!inserted.inserted)
            inserted.position->second.merge(inserted.node.mapped());
    }
    m_trials = std::move(renumbered);
}

// Takes over the stored trials only, not the other tally's current session or trial rule. Where
// both hold the same session and trial number, ours stays and the other's rows are dropped, so the
// tallies must number their sessions differently.
void MethodTally::merge(MethodTally other)
{
    for (auto& [key, trials] : other.m_trials) {
        Trials& ours = m_trials[key];
        for (auto& [trial, rows] : trials)
            ours.emplace(trial, std::move(rows));
    }
}

void MethodTally::add(const std::string& participant, ConditionKey condition, const MethodRow& row,
                      const std::string& file)
{
    const std::optional<Method> method = ParseMethod(row.method);
    if (!method || *method == Method::Rating)
        throw std::invalid_argument("not a method's row");
    // The trial rule is given the row before it is stored, with file and line to place it.
    m_rule.add(row.trial, *method, row.presentation, file, row.line);
    const auto known = m_current.find(row.trial);
    // A later row of a trial follows the first one without its key being looked at again, so a
    // trial is never split between conditions.
    if (known != m_current.end()) {
        known->second->push_back(row);
        return;
    }
    // The first row of a trial fixes its method, condition and participant.
    std::vector<MethodRow>& rows =
        m_trials[Key{row.method, MethodCondition(condition), participant}][{m_session, row.trial}];
    rows.push_back(row);
    // The pointer stays valid as the tally grows, because map elements do not move.
    m_current[row.trial] = &rows;
}

std::int64_t MethodTally::sessionTrialLine(std::int32_t trial) const
{
    const auto found = m_current.find(trial);
    // 0 says that the trial has no row yet; otherwise it is the line of its first row.
    return found == m_current.end() ? 0 : found->second->front().line;
}

std::int64_t MethodTally::sessionTrials() const
{
    return static_cast<std::int64_t>(m_current.size());
}

int MethodOrder(const std::string& method)
{
    // The order used for sorting and for pairing. A name not listed gets 5 and sorts last.
    static const char* const order[] = {"rating", "adjustment", "limits", "constant", "staircase"};
    for (int i = 0; i < 5; ++i) {
        if (method == order[i])
            return i;
    }
    return 5;
}

std::string MethodWords(const std::string& method)
{
    if (method == "rating")
        return Say("評定法", "rating");
    if (method == "adjustment")
        return Say("調整法", "adjustment");
    if (method == "limits")
        return Say("極限法", "limits");
    if (method == "constant")
        return Say("恒常法", "constant stimuli");
    if (method == "staircase")
        return Say("階段法", "staircase");
    // An unknown method is shown under its own name.
    return method;
}

MethodsAnalysis AnalyseMethods(const MethodTally& tally, const ViewingOf& viewing,
                               const std::vector<RatingPse>& ratings, std::int32_t discardedReversals)
{
    MethodsAnalysis analysis;
    analysis.discardedReversals = discardedReversals;
    // Pointers into the tally's map, which is const here and must outlive this loop.
    std::vector<const MethodTally::Key*> keys;
    for (const auto& [key, trials] : tally.trials())
        keys.push_back(&key);
    // Brings equal method and condition together, which the grouping below depends on, and puts
    // participants in order within them.
    std::stable_sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) {
        return std::tuple(MethodOrder(a->method), a->condition, a->participant) <
               std::tuple(MethodOrder(b->method), b->condition, b->participant);
    });
    for (const MethodTally::Key* key : keys) {
        MethodEstimate estimate;
        estimate.method = key->method;
        estimate.condition = key->condition;
        estimate.participant = key->participant;
        estimate.mainLength = key->condition.values[MainLengthIndex];
        Estimate(estimate, tally.trials().at(*key), discardedReversals);
        if (estimate.pse) {
            std::optional<double> pitch, distance;
            // Without a recorded viewing, pitch and distance stay empty and the illusion is worked
            // out without them.
            if (const auto found = viewing.find(*key); found != viewing.end())
                std::tie(pitch, distance) = found->second;
            estimate.illusion = IllusionOf(estimate.pse->value, estimate.mainLength, pitch, distance);
            // Only the lower bound is tested: the two bounds must be present or absent together.
            if (estimate.pse->ciLow) {
                estimate.illusionLow = IllusionOf(*estimate.pse->ciLow, estimate.mainLength, pitch, distance);
                estimate.illusionHigh = IllusionOf(*estimate.pse->ciHigh, estimate.mainLength, pitch, distance);
            }
            // The first estimate wins: a participant who did the same method on the same figure in
            // two plans enters the comparisons once, with the plan sorted first. Both estimates
            // remain in analysis.estimates and in their own groups.
            analysis.byFigure[AcrossPlans(estimate.condition)][estimate.participant].try_emplace(estimate.method,
                                                                                                 *estimate.pse);
        }
        analysis.estimates.push_back(std::move(estimate));
    }
    // Walks the runs of equal method and condition. With adjustment by P01 and P02 and then limits
    // by P01, the first run is 0 to 1 and i jumps to 2. It starts only once estimates is complete,
    // as growth would invalidate the pointers in `same`.
    for (std::size_t i = 0; i < analysis.estimates.size();) {
        std::vector<const MethodEstimate*> same;
        std::size_t j = i;
        for (; j < analysis.estimates.size() && analysis.estimates[j].method == analysis.estimates[i].method &&
               analysis.estimates[j].condition == analysis.estimates[i].condition;
             ++j)
            same.push_back(&analysis.estimates[j]);
        analysis.groups.push_back(GroupOf(analysis.estimates[i].method, analysis.estimates[i].condition, same));
        if (const auto direction = DirectionOf(same))
            analysis.directions.push_back(*direction);
        i = j;
    }

    // The ratings' PSEs join the figures the methods measured.
    for (const RatingPse& rating : ratings) {
        // A rating's PSE joins only a figure that a classic method measured, and never opens one.
        // Its condition must have comparison length 0, as MethodCondition leaves it, or no figure
        // matches.
        const auto figure = analysis.byFigure.find(AcrossPlans(rating.condition));
        if (figure != analysis.byFigure.end())
            figure->second[rating.participant].try_emplace("rating", rating.pse);
    }
    for (const auto& [condition, participants] : analysis.byFigure) {
        // Marks where this figure's comparisons begin, so that Holm's adjustment covers them
        // alone.
        const std::size_t figureStart = analysis.comparisons.size();
        std::set<std::string> methods;
        for (const auto& [participant, pses] : participants) {
            for (const auto& [method, pse] : pses)
                methods.insert(method);
        }
        // The set holds the names alphabetically; sorting by MethodOrder makes rating, when
        // present, the first of its pairs.
        std::vector<std::string> ordered(methods.begin(), methods.end());
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return MethodOrder(a) < MethodOrder(b); });
        for (std::size_t a = 0; a < ordered.size(); ++a) {
            // Starting at a + 1 takes each pair once: rating, adjustment and limits give three
            // comparisons.
            for (std::size_t b = a + 1; b < ordered.size(); ++b) {
                MethodComparison comparison;
                comparison.condition = condition;
                comparison.first = ordered[a];
                comparison.second = ordered[b];
                std::vector<double> first, second;
                for (const auto& [participant, pses] : participants) {
                    const auto x = pses.find(ordered[a]), y = pses.find(ordered[b]);
                    // The test is paired, so a participant counts only with a PSE by both methods;
                    // this also keeps the two vectors equally long.
                    if (x == pses.end() || y == pses.end())
                        continue;
                    comparison.participants.push_back(participant);
                    first.push_back(x->second.value);
                    second.push_back(y->second.value);
                }
                // A pair that no participant shares is left out and does not enlarge the Holm
                // family.
                if (comparison.participants.empty())
                    continue;
                comparison.difference = PairedTest(first, second);
                analysis.comparisons.push_back(std::move(comparison));
            }
        }
        // Runs after the figure's last pair is in, since each adjusted p depends on how many tests
        // there are.
        AdjustByHolm(analysis.comparisons, figureStart);
    }
    return analysis;
}

} // namespace mlstim
