#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "experiment/design/conditions.h"
#include "experiment/stats/cumulative_probit.h"
#include "experiment/stats/group_statistics.h"
#include "experiment/analysis/method_analysis.h"
#include "experiment/stats/pse.h"
#include "experiment/design/series.h"
#include "experiment/stats/statistics.h"
#include "experiment/stats/successive_categories.h"

namespace mlstim {

// The pixel pitch (mm) and viewing distance (cm) of the sessions behind some
// ratings: known only when every one of those sessions recorded them and all
// agree. A session without a sidecar has none of its own and lends none.
// The default, of no session yet, is what merge() starts from.
struct Viewing {
    std::optional<double> pixelPitchMm;
    std::optional<double> viewingDistanceCm;
    bool differs = false;  // sessions disagree: neither is used
    bool unknown = false;  // a session recorded none (no sidecar): neither is used

    void merge(const Viewing& session);
    bool operator==(const Viewing&) const = default;
    // A session's, from its sidecar's pixel pitch and viewing distance:
    // unknown unless both are positive.
    static Viewing Recorded(double pixelPitchMm, double viewingDistanceCm);
};

// One results file as it was read: what the printed table and the sessions'
// summary file say about it.
struct SessionInfo {
    std::string file;                      // the file read: the journal where there is one
    std::vector<std::string> participants; // as its rows give them (a session has one)
    std::string plan;                      // the plan's file name
    std::int64_t ratings = 0;              // standing at the end of the file
    std::int64_t withdrawn = 0;            // withdrawal rows
    std::int64_t methodTrials = 0;         // trials of the classic methods begun
    bool hasSidecar = false;
    bool finished = false;                 // as the sidecar says
    std::size_t trials = 0;                // the sidecar's sequence
    Viewing viewing;
};

// Ratings gathered row by row, kept only as counts per condition and
// participant: memory grows with the conditions and participants, never
// with the rows.
class RatingTally {
public:
    // Counts a rating (1..7), or with withdrawn set takes a counted one off
    // its condition's counts again; the trial rule (experiment/trial_rule.h)
    // decides which rating a withdrawal cancels. Returns false, counting
    // nothing, for a rating outside 1..7 or the withdrawal of a rating that
    // was never counted.
    bool add(const std::string& participant, const ConditionKey& condition, std::int32_t rating, bool withdrawn);
    // The counts of a participant's ratings of a condition, made empty on
    // first use, for a reader that counts into them itself (the reference
    // stays valid as the tally grows); countWithdrawal() for each rating it
    // takes off again.
    CategoryCounts& cell(const std::string& participant, const ConditionKey& condition);
    void countWithdrawal() { ++m_withdrawn; }
    // The viewing of a participant's session: of the ratings counted for
    // them (add(), cell()) since their last viewing was added, and of the
    // current session's trials of the classic methods.
    void addViewing(const std::string& participant, const Viewing& viewing);
    // The viewing of the sessions behind some trials of the classic methods
    // (MethodTally::Trials), values absent where it differs or is unknown.
    Viewing viewing(const MethodTally::Trials& trials) const;
    void addSession(SessionInfo session);
    // The trials of the classic methods (adjustment, limits, constant,
    // staircase), which the ratings' counts never hold.
    MethodTally& methods() { return m_methods; }
    const MethodTally& methods() const { return m_methods; }
    // Adds another tally's counts, withdrawals, viewings and method trials
    // to this one, and its sessions after this one's; its plans are
    // numbered as this one numbers them.
    void merge(RatingTally other);

    // The plans: a condition's plan (ConditionKey::plan) is the index of
    // its file name here, given by planIndex() as rows are read. With
    // pooled plans (asked before anything is counted) every condition's
    // plan is 0, and the list still names each plan read.
    void poolPlans() { m_pooled = true; }
    bool plansPooled() const { return m_pooled; }
    std::int32_t planIndex(const std::string& plan);
    const std::vector<std::string>& plans() const { return m_plans; }
    // Numbers the plans in the order of their names: the tallies of the
    // cores meet in no fixed order, the analysis's tables must not vary.
    void sortPlans();
    // The sessions added so far, taken out of the tally.
    std::vector<SessionInfo> takeSessions();

    using Counts = std::map<ConditionKey, std::map<std::string, CategoryCounts>>;
    const Counts& counts() const { return m_counts; }
    // The counts, taken out of the tally, which is left without any.
    Counts takeCounts()
    {
        m_touched.clear();
        return std::exchange(m_counts, {});
    }
    std::int64_t withdrawnRows() const { return m_withdrawn; }
    // The viewing of all a participant's sessions, or of everyone's.
    Viewing viewing(const std::optional<std::string>& participant) const;
    // The viewing of the participant's sessions that rated any of these
    // conditions: a participant who changed screens between plans keeps mm
    // and degrees on each plan's rows. Values are absent where it differs
    // or is unknown, as above; the flags say which.
    Viewing viewing(const std::string& participant, std::span<const ConditionKey> conditions) const;
    const std::vector<SessionInfo>& sessions() const { return m_sessions; }

private:
    // A participant's viewing: of all their sessions, and where those
    // disagree (split), of the sessions behind each condition they rated.
    // While all agree no condition needs its own: each has `all`.
    struct ParticipantViewing {
        Viewing all;
        bool split = false;
        std::map<ConditionKey, Viewing> byCondition;
    };
    // A cell counted into since its participant's last viewing, and
    // whether that made it (no earlier session rated it).
    struct Touched {
        const std::string* participant;
        const ConditionKey* condition;
        bool made;
    };
    CategoryCounts& touch(const std::string& participant, const ConditionKey& condition);
    static void Split(ParticipantViewing& viewing, const std::string& participant, const Counts& counts,
                      const std::set<ConditionKey>& leftOut);
    // Gives each condition of plan i the plan to[i], adding up what comes
    // to share a key. No cell may be waiting for its viewing (m_touched).
    void renumberPlans(const std::vector<std::int32_t>& to);

    Counts m_counts;
    std::int64_t m_withdrawn = 0;
    std::map<std::string, ParticipantViewing> m_viewing;
    std::vector<Touched> m_touched;
    // The viewing of each session with trials of the classic methods, by
    // the number the method tally gives it.
    std::map<std::int32_t, Viewing> m_sessionViewing;
    std::vector<SessionInfo> m_sessions;
    MethodTally m_methods;
    std::vector<std::string> m_plans;
    bool m_pooled = false;
};

// A condition's figures, pooled over all participants' ratings and for
// each participant alone.
struct ConditionResult {
    ConditionKey condition;
    CategoryCounts counts;
    ScoreSummary summary;
    std::optional<double> scaleValue; // successive categories, pooled
    // Each participant who rated it, in the order of their names.
    std::vector<std::pair<std::string, std::pair<CategoryCounts, ScoreSummary>>> byParticipant;
};

// The point of subjective equality of a series along the comparison length.
struct PseResult {
    std::int32_t mainLength = 0;
    PseEstimate interpolated;
    LeastSquaresFit leastSquares;
    std::optional<Illusion> interpolatedIllusion;
    std::optional<Illusion> leastSquaresIllusion;
    // The cumulative probit model of the ratings (the PSE to report, with
    // its profile-likelihood interval), and the illusion at its PSE.
    ProbitResult probit;
    std::optional<Illusion> probitIllusion;
};

// A series' mean scores, pooled or for one participant (points without a
// rating are left out).
struct SeriesResult {
    Series series;
    std::optional<std::string> participant; // none: pooled
    std::vector<SeriesPoint> points;
    std::vector<ScoreSummary> summaries; // one per point
    std::optional<PseResult> pse;         // series along comp-length only
};

// A series' figures across participants: the mean of the participants'
// model PSEs and of their illusions, each participant weighing one, whatever
// their number of ratings. Participants without a model PSE are left out
// and named with the reason.
struct GroupSeries {
    std::size_t series = 0; // the pooled series in Analysis::series
    std::int32_t mainLength = 0;
    std::vector<std::string> participants;  // with a model PSE, in order
    std::vector<double> pses;               // theirs, in the same order
    std::vector<std::pair<std::string, std::string>> leftOut; // participant, why
    SampleResult pse;                // the PSEs; the test in it is of no use
    SampleResult illusionPixels;     // the test of the illusion against 0
    SampleResult illusionPercent;
    // In mm and degrees only where every participant counted has their
    // pixel pitch and viewing distance recorded.
    std::optional<SampleResult> illusionMillimetres;
    std::optional<SampleResult> illusionDegrees;
};

// The paired comparison of two series' model PSEs over the participants
// who have one in both: first minus second.
struct GroupComparison {
    std::size_t first = 0; // in Analysis::group
    std::size_t second = 0;
    std::vector<std::string> participants;
    // Every participant of either series who is not compared, by name,
    // with the series that keep them out (no model PSE, or no ratings).
    std::vector<std::pair<std::string, std::string>> leftOut;
    SampleResult difference;
};

struct Analysis {
    std::vector<ConditionResult> conditions; // ordered by condition
    std::set<std::string> participants;      // who rated, or gave a method's trials
    std::int64_t ratings = 0;        // counted, withdrawn ones left out
    std::int64_t withdrawnRows = 0;
    std::vector<SeriesResult> series;           // pooled
    std::vector<SeriesResult> participantSeries; // by participant, then series
    SuccessiveCategoriesScale scale;             // boundaries; values are in conditions
    Viewing viewing;                             // of all sessions
    std::vector<SessionInfo> sessions;           // in the order read
    // One per pooled series along comp-length, in the order of `series`.
    std::vector<GroupSeries> group;
    std::optional<GroupComparison> comparison;
    // The classic methods' PSEs, group figures and comparison with the
    // ratings' model PSEs; empty where no method row was read.
    MethodsAnalysis methods;
    // The plans' file names, in the order of ConditionKey::plan; with
    // plansPooled, the plans whose sessions were joined (plan 0 for all).
    std::vector<std::string> plans;
    bool plansPooled = false;
};

// The two series to compare, by their names in the tables (SeriesName:
// "outward", or "outward fin-length=40" where the kind has several).
struct ComparisonRequest {
    std::string first;
    std::string second;
};

// Analyses the ratings. Without a request the inward and the outward series
// along comp-length are compared where there is exactly one of each; a
// request names two series, or raises Error naming the series there are.
// The classic methods' trials are analysed beside them, a staircase's PSE
// from its reversals after the first `discardedReversals` of each track.
Analysis Analyse(const RatingTally& tally, const std::optional<ComparisonRequest>& compare = std::nullopt,
                 std::int32_t discardedReversals = DefaultDiscardedReversals);
// The same for a caller done with the tally: its counts are freed as they
// are gathered, on every core, while they are still in the cache.
Analysis Analyse(RatingTally&& tally, const std::optional<ComparisonRequest>& compare = std::nullopt,
                 std::int32_t discardedReversals = DefaultDiscardedReversals);

// Whether a series runs along the comparison length (it has a PSE).
bool IsComparisonLengthSeries(const Series& series);

// "inward", or "inward fin-length=40" when other series along the same
// parameter of the same kind differ in fixed values: a series' name in
// legends and tables. Where another plan's series would have the same name,
// the name carries the plan: "outward (comp-length.csv)".
std::string SeriesName(const SeriesResult& series, const std::vector<SeriesResult>& figure);

// Whether the ratings of several plans were read and kept apart (not
// pooled): the summary files then give each condition's and series' plan.
// The classic methods' plans, which rate no condition, do not count.
bool PlansApart(const Analysis& analysis);

// The line saying that several plans' sessions were joined into the same
// series ("Plans pooled: comp-length.csv, fin-angle.csv"), or "" where
// they were not.
std::string PooledPlansText(const Analysis& analysis);

} // namespace mlstim
