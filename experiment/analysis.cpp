/*
 * Turns a tally of ratings into the finished analysis. RatingTally gathers counts per condition
 * and participant, takes withdrawn ratings back out, and merges the viewing geometry of the
 * sessions. Analyse then reads the filled tally: it summarises the conditions that still hold
 * ratings, scales them together, and looks for series among them. ResultOf works out each series
 * twice over, for everyone pooled and for single participants, and adds the PSE where the
 * comparison length varies.
 */
#include "experiment/analysis.h"

#include "experiment/rating_scale.h"

namespace mlstim {

namespace {

// Both lookups are dereferenced unchecked, so these names must stay in the parameter table.
const std::size_t CompLengthIndex = ParameterIndex(*FindParameter("comp-length"));
const std::size_t MainLengthIndex = ParameterIndex(*FindParameter("main-length"));

std::optional<double> Agreed(std::optional<double> mine, std::optional<double> theirs, bool& differs)
{
    if (!mine)
        return theirs;
    if (theirs && *theirs != *mine)
        differs = true;
    return mine;
}

// Without a participant, the counts of all participants are pooled. The series must come from this
// tally's own conditions, because at() throws on one it does not hold.
SeriesResult ResultOf(const Series& series, const std::optional<std::string>& participant,
                      const RatingTally& tally)
{
    SeriesResult result{series, participant, {}, {}, {}};
    for (std::size_t i = 0; i < series.conditions.size(); ++i) {
        const auto& byParticipant = tally.counts().at(series.conditions[i]);
        CategoryCounts counts;
        if (participant) {
            const auto found = byParticipant.find(*participant);
            if (found == byParticipant.end())
                continue;
            counts = found->second;
        } else {
            for (const auto& [name, theirs] : byParticipant)
                counts += theirs;
        }
        const ScoreSummary summary = Summarize(counts);
        // Skipping here keeps points and summaries in step with each other, though both can be
        // shorter than the series' conditions.
        if (!summary.mean)
            continue;
        result.points.push_back(SeriesPoint{static_cast<double>(series.ValueAt(i)), *summary.mean, summary.n});
        result.summaries.push_back(summary);
    }
    if (IsComparisonLengthSeries(series)) {
        PseResult pse;
        // Only the comparison length varies along this series, so the first condition's main
        // length serves for all.
        pse.mainLength = series.conditions.front().values[MainLengthIndex];
        pse.interpolated = InterpolatedPse(result.points);
        pse.leastSquares = LeastSquaresPse(result.points);
        const Viewing viewing = tally.viewing(participant);
        if (pse.interpolated.value)
            pse.interpolatedIllusion = IllusionOf(*pse.interpolated.value, pse.mainLength, viewing.pixelPitchMm,
                                                  viewing.viewingDistanceCm);
        if (pse.leastSquares.pse.value)
            pse.leastSquaresIllusion = IllusionOf(*pse.leastSquares.pse.value, pse.mainLength,
                                                  viewing.pixelPitchMm, viewing.viewingDistanceCm);
        result.pse = pse;
    }
    return result;
}

} // namespace

// Both flags are sticky: once a session sets one, later sessions that agree cannot clear it.
void Viewing::merge(const Viewing& session)
{
    differs = differs || session.differs;
    unknown = unknown || session.unknown;
    pixelPitchMm = Agreed(pixelPitchMm, session.pixelPitchMm, differs);
    viewingDistanceCm = Agreed(viewingDistanceCm, session.viewingDistanceCm, differs);
}

bool RatingTally::add(const std::string& participant, const ConditionKey& condition, std::int32_t rating,
                      bool withdrawn)
{
    // This check must come before the slot is computed: a rating of 0 would wrap round to a huge
    // index.
    if (!FindRating(rating))
        return false;
    const std::size_t slot = static_cast<std::size_t>(rating - 1);
    if (!withdrawn) {
        ++m_counts[condition][participant].byRating[slot];
        return true;
    }
    // Looking up with find, not [], keeps an unmatched withdrawal from creating an empty cell.
    const auto found = m_counts.find(condition);
    if (found == m_counts.end())
        return false;
    const auto theirs = found->second.find(participant);
    if (theirs == found->second.end() || theirs->second.byRating[slot] == 0)
        return false;
    --theirs->second.byRating[slot];
    ++m_withdrawn;
    return true;
}

// Creates the cell if it is absent. Changes made through the reference bypass add's rating check
// and its count of withdrawals.
CategoryCounts& RatingTally::cell(const std::string& participant, const ConditionKey& condition)
{
    return m_counts[condition][participant];
}

void RatingTally::addViewing(const std::string& participant, const Viewing& viewing)
{
    m_viewing[participant].merge(viewing);
}

void RatingTally::addSession(SessionInfo session)
{
    m_sessions.push_back(std::move(session));
}

Viewing RatingTally::viewing(const std::optional<std::string>& participant) const
{
    Viewing merged;
    if (participant) {
        const auto found = m_viewing.find(*participant);
        if (found != m_viewing.end())
            merged = found->second;
        else
            merged.unknown = true;
    } else {
        // The first entry is copied, so merging starts from real data and not from a default
        // Viewing.
        bool first = true;
        for (const auto& [name, theirs] : m_viewing) {
            if (first)
                merged = theirs;
            else
                merged.merge(theirs);
            first = false;
        }
    }
    // One disagreement drops both values: pitches of 0.25 and 0.27 mm also discard a shared
    // distance of 60 cm.
    if (merged.differs || merged.unknown)
        merged.pixelPitchMm = merged.viewingDistanceCm = std::nullopt;
    return merged;
}

bool IsComparisonLengthSeries(const Series& series)
{
    return series.parameter == CompLengthIndex;
}

Analysis Analyse(const RatingTally& tally)
{
    Analysis analysis;
    analysis.withdrawnRows = tally.withdrawnRows();
    analysis.viewing = tally.viewing(std::nullopt);
    analysis.sessions = tally.sessions();
    // A condition whose every rating was withdrawn is no condition.
    std::set<ConditionKey> rated;
    std::vector<CategoryCounts> pooled;
    for (const auto& [condition, byParticipant] : tally.counts()) {
        ConditionResult result;
        result.condition = condition;
        for (const auto& [participant, counts] : byParticipant) {
            // A cell emptied by withdrawals stays in the tally, so its participant must be passed
            // over here.
            if (counts.Total() == 0)
                continue;
            result.counts += counts;
            result.byParticipant[participant] = {counts, Summarize(counts)};
            analysis.participants.insert(participant);
        }
        if (result.counts.Total() == 0)
            continue;
        result.summary = Summarize(result.counts);
        analysis.ratings += result.summary.n;
        rated.insert(condition);
        // Pushed together with the condition, so that index j below means the same condition in
        // both lists.
        pooled.push_back(result.counts);
        analysis.conditions.push_back(std::move(result));
    }
    analysis.scale = ScaleSuccessiveCategories(pooled);
    for (std::size_t j = 0; j < analysis.conditions.size(); ++j)
        analysis.conditions[j].scaleValue = analysis.scale.scaleValues[j];

    const std::vector<Series> series = FindSeries(rated);
    for (const Series& one : series)
        analysis.series.push_back(ResultOf(one, std::nullopt, tally));
    for (const std::string& participant : analysis.participants) {
        for (const Series& one : series) {
            SeriesResult result = ResultOf(one, participant, tally);
            // A participant who rated nothing in a series gets no entry for it, unlike the pooled
            // list, which keeps every series.
            if (!result.points.empty())
                analysis.participantSeries.push_back(std::move(result));
        }
    }
    return analysis;
}

} // namespace mlstim
