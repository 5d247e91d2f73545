#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "experiment/design/conditions.h"
#include "experiment/stats/method_statistics.h"
#include "experiment/stats/pse.h"
#include "experiment/records/trial_rule.h"

namespace mlstim {

// What the analysis keeps of one results row of a classic method
// (adjustment, limits, constant, staircase): the presentation's place in
// its trial, the comparison length shown and the answer.
struct MethodRow {
    std::string method;
    std::int32_t trial = 0;
    std::int32_t presentation = 1; // 1.. within the trial
    std::int32_t series = 0;       // staircase: the track, 1 or 2
    std::string direction;         // "ascending", "descending" or ""
    double length = 0;             // the comparison length presented, px
    std::string answer;
    bool reversal = false; // staircase
    std::int64_t line = 0; // in its file, for messages
};

// The trials of the classic methods, kept whole (a participant gives a few
// hundred rows at most), by method, condition and participant. The
// condition is the figure without its comparison length, which the method
// varies: comp-length is 0 in the key.
class MethodTally {
public:
    // Rows of a new session (file) follow: trial numbers count per session.
    void beginSession()
    {
        ++m_session;
        m_current.clear();
        m_rule = {};
    }
    // Adds the next row of the current session's file by the presentation
    // rule (experiment/trial_rule.h): an adjustment or constant trial has
    // exactly one row; a limits or staircase trial has presentations 1, 2,
    // 3... in order, all of one method. Anything else raises ResultsError
    // naming the file and the line.
    void add(const std::string& participant, ConditionKey condition, const MethodRow& row, const std::string& file);
    // Numbers the sessions that follow after `count` earlier ones: a file
    // read apart from the others, to be merged, keeps its place.
    void skipSessions(std::int32_t count) { m_session += count; }
    // Adds another tally's trials, its sessions numbered apart from ours.
    void merge(MethodTally other);
    // Gives each condition of plan i the plan to[i] (ConditionKey::plan),
    // between sessions.
    void renumberPlans(const std::vector<std::int32_t>& to);

    struct Key {
        std::string method;
        ConditionKey condition;
        std::string participant;
        bool operator==(const Key&) const = default;
        // (Written out: the browser's C++ library has no three-way
        // comparison of strings.)
        bool operator<(const Key& other) const
        {
            if (method != other.method)
                return method < other.method;
            if (condition != other.condition)
                return condition < other.condition;
            return participant < other.participant;
        }
    };
    // A trial's rows in presentation order, by (session, trial number).
    using Trials = std::map<std::pair<std::int32_t, std::int32_t>, std::vector<MethodRow>>;
    const std::map<Key, Trials>& trials() const { return m_trials; }
    bool empty() const { return m_trials.empty(); }
    // The trials of the current session so far, and whether one is among
    // them (a rating of that trial would mix methods).
    std::int64_t sessionTrials() const;
    // The line of the trial's first row in the current session, or 0.
    std::int64_t sessionTrialLine(std::int32_t trial) const;
    // The current session's number, as Trials keys give it.
    std::int32_t session() const { return m_session; }

private:
    std::map<Key, Trials> m_trials;
    // The current session's trials: where each one's rows are.
    std::map<std::int32_t, std::vector<MethodRow>*> m_current;
    PresentationRule m_rule;
    std::int32_t m_session = 0;
};

// The condition of a method's row: comp-length taken out.
ConditionKey MethodCondition(ConditionKey condition);

// The figure whatever the plan (plan AnyPlan). The methods are compared on
// a figure across plans: each method is mostly run by a plan of its own.
inline constexpr std::int32_t AnyPlan = -1;
ConditionKey AcrossPlans(ConditionKey condition);

// One participant's PSE of one condition by one method.
struct MethodEstimate {
    std::string method;
    ConditionKey condition; // comp-length 0
    std::string participant;
    std::int32_t mainLength = 0;
    std::int64_t trials = 0;        // trials read
    std::int64_t presentations = 0; // rows read
    // The PSE to report with its 95 % interval (see the method's figures
    // below for what it is), or the reason there is none in `note`.
    std::optional<IntervalEstimate> pse;
    std::optional<Illusion> illusion; // at the PSE
    std::optional<Illusion> illusionLow, illusionHigh; // at the interval's ends
    std::string note;

    // The method's own figures, and what its plot shows.
    std::optional<AdjustmentStatistics> adjustment;
    std::vector<AdjustmentSetting> settings; // in trial order
    std::optional<LimitsStatistics> limits;
    std::vector<LimitsSeries> series; // in trial order
    std::optional<PsychometricResult> constant;
    std::optional<StaircaseStatistics> staircase;
    // Staircase presentations, track after track (a track numbered by its
    // trial and series, 1, 2, 3 ...), each track in order.
    std::vector<StaircasePresentation> tracks;
    std::vector<PsychometricPoint> points; // constant and staircase, by length
};

// A method's figures of one condition across participants, as the rating
// analysis gives them for a series: the mean of the participants' PSEs and
// of their illusions, the one-sample test of the illusion against 0.
struct MethodGroup {
    std::string method;
    ConditionKey condition;
    std::int32_t mainLength = 0;
    std::vector<std::string> participants; // with a PSE
    std::vector<double> pses;
    std::vector<std::pair<std::string, std::string>> leftOut; // participant, why
    SampleResult pse;
    SampleResult illusionPixels;
    SampleResult illusionPercent;
    std::optional<SampleResult> illusionMillimetres;
    std::optional<SampleResult> illusionDegrees;
};

// Two methods' PSEs of one condition compared over the participants who
// have both: the paired test of first minus second.
struct MethodComparison {
    ConditionKey condition;
    std::string first, second; // method names ("rating": the ratings' model PSE)
    std::vector<std::string> participants;
    SampleResult difference;
    // p adjusted by Holm over the figure's comparisons that have a test:
    // each figure's methods are one family, as a reader asks "do the
    // methods agree on this figure?".
    std::optional<double> holmP;
};

// The start direction of a method across participants: each participant's
// mean of the ascending starts minus that of the descending starts on a
// figure, paired. Adjustment: the final settings of each start; limits:
// the transition points of the ascending series (the lower threshold)
// against those of the descending series (the upper).
struct DirectionComparison {
    std::string method;
    ConditionKey condition;
    std::vector<std::string> participants; // with both directions
    SampleResult difference;               // ascending minus descending
};

struct MethodsAnalysis {
    std::int32_t discardedReversals = DefaultDiscardedReversals;
    std::vector<MethodEstimate> estimates; // by method, condition, participant
    std::vector<MethodGroup> groups;       // by method, condition
    // Per figure (AcrossPlans), each participant's PSE by every method they
    // did on it (the ratings' model PSE under "rating" where a series along
    // comp-length has the same figure): participant -> method -> PSE. Where
    // plans kept apart measured a figure by the same method, the first
    // plan's PSE stands for it.
    std::map<ConditionKey, std::map<std::string, std::map<std::string, IntervalEstimate>>> byFigure;
    std::vector<MethodComparison> comparisons; // every pair of methods on a figure with two or more participants
    std::vector<DirectionComparison> directions; // adjustment and limits, by method and figure
};

// A participant's ratings' model PSE on a figure, as the comparison table
// takes it from the rating analysis.
struct RatingPse {
    std::string participant;
    ConditionKey condition; // comp-length 0
    IntervalEstimate pse;
};

// The viewing of the sessions behind each participant's trials of a method
// and figure: pixel pitch (mm) and distance (cm), where known.
using ViewingOf = std::map<MethodTally::Key, std::pair<std::optional<double>, std::optional<double>>>;

// The order of the methods in tables: adjustment, limits, constant,
// staircase (and rating first where it takes part).
int MethodOrder(const std::string& method);

MethodsAnalysis AnalyseMethods(const MethodTally& tally, const ViewingOf& viewing,
                               const std::vector<RatingPse>& ratings,
                               std::int32_t discardedReversals = DefaultDiscardedReversals);

// The method's name in the session's language ("調整法", "adjustment").
std::string MethodWords(const std::string& method);

} // namespace mlstim
