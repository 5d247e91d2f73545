/*
 * Puts the methods other than rating behind one interface, a variant of their run states. Start
 * picks the state from the plan row, and Replayed feeds it the recorded rows, from which
 * TrialComplete learns whether a trial has ended. An accepted answer yields a record, which
 * MakePresentationRow turns into a results row.
 */
#include "experiment/run/trial_run.h"

#include "experiment/run/rating_row.h"
#include "experiment/run/session_files.h"

namespace mlstim {

std::optional<TrialRun> TrialRun::Start(const PlanRow& row, const Trial& trial, std::int32_t repeat)
{
    switch (row.method) {
    case Method::Rating:
        return std::nullopt;
    case Method::Adjustment:
        return TrialRun(row.method, AdjustmentRun(row.settings, row.mainLength(), repeat));
    case Method::Limits:
        return TrialRun(row.method, LimitsRun(row.settings, repeat));
    case Method::Constant:
        // The constant method takes its length from the trial itself, while adjustment and
        // staircase work from the plan row's main line.
        return TrialRun(row.method, ConstantRun(trial.compLength));
    case Method::Staircase:
        return TrialRun(row.method, StaircaseRun(row.settings, row.mainLength()));
    }
    return std::nullopt;
}

std::optional<TrialRun> TrialRun::Replayed(const PlanRow& row, const Trial& trial, std::int32_t repeat,
                                           const std::vector<ResultRow>* rows)
{
    std::optional<TrialRun> run = Start(row, trial, repeat);
    if (run && rows) {
        // Order matters: a staircase, for one, checks a row against the presentation number and
        // length it has reached by then.
        for (const ResultRow& recorded : *rows)
            std::visit([&](auto& state) { state.replay(recorded); }, run->m_state);
    }
    return run;
}

std::int32_t TrialRun::compLength() const
{
    return std::visit([](const auto& state) { return state.length(); }, m_state);
}

bool TrialRun::finished() const
{
    return std::visit([](const auto& state) { return state.finished(); }, m_state);
}

std::int32_t TrialRun::presentation() const
{
    if (const auto* limits = std::get_if<LimitsRun>(&m_state))
        return limits->presentation();
    if (const auto* staircase = std::get_if<StaircaseRun>(&m_state))
        return staircase->presentation();
    // Adjustment and constant runs keep no count here, so they report 1, even once finished.
    return 1;
}

bool TrialRun::change(int direction, bool coarse)
{
    auto* adjustment = std::get_if<AdjustmentRun>(&m_state);
    return adjustment && adjustment->change(direction, coarse);
}

std::optional<PresentationRecord> TrialRun::answer(Answer answer)
{
    if (finished() || !MethodAnswers(m_method, answer))
        return std::nullopt;
    if (auto* adjustment = std::get_if<AdjustmentRun>(&m_state))
        return adjustment->accept();
    return std::visit(
        [&](auto& state) -> std::optional<PresentationRecord> {
            // std::visit compiles this lambda for every alternative, so the branch keeps
            // state.answer() from being compiled for AdjustmentRun; at run time adjustment has
            // already returned through accept().
            if constexpr (std::is_same_v<std::decay_t<decltype(state)>, AdjustmentRun>)
                return std::nullopt;
            else
                return state.answer(answer);
        },
        m_state);
}

bool TrialComplete(const Plan& plan, const OpenSession& session, std::size_t index,
                   std::optional<std::vector<std::int32_t>>& repeats)
{
    const Trial& trial = session.trials.at(index);
    const PlanRow& row = plan.rows.at(trial.condition);
    if (row.method == Method::Rating)
        return session.ratings.rating(trial.number) != nullptr;
    const std::vector<ResultRow>* rows = session.ratings.presented(trial.number);
    if (!rows)
        return false;
    // Filled once and then reused by later calls, so the caller must pass the same optional only
    // with the same trial sequence.
    if (!repeats)
        repeats = TrialRepeats(session.trials);
    // The dereference holds because rating trials, for which Replayed gives nothing, returned
    // above. A row that does not fit raises ReplayError out of this call.
    return TrialRun::Replayed(row, trial, repeats->at(index), rows)->finished();
}

ResultRow MakePresentationRow(const Plan& plan, const OpenSession& session, std::size_t index,
                              const PresentationRecord& record, std::int64_t responseMs,
                              std::chrono::system_clock::time_point when)
{
    const Trial& trial = session.trials.at(index);
    const PlanRow& condition = plan.rows.at(trial.condition);
    // The rating passed here is only a filler for the shared row builder: the rating, wording and
    // score are cleared straight after.
    ResultRow row = MakeRatingRow(plan, session, index, 4, responseMs, when);
    row.rating = 0;
    row.wording.clear();
    row.score = 0;
    // The row holds the comparison length as text, as a parameter value and in degrees. All three
    // are replaced together, or the row would contradict itself: with 96 shown, they become "96",
    // 96 and the angle of 96 pixels at the session's recorded pitch and distance.
    row.texts.compLength = std::to_string(record.compLength);
    row.values[ParameterIndex(*FindParameter("comp-length"))] = record.compLength;
    row.compLengthDeg = LengthInDegrees(record.compLength, session.record.pixelPitchMm,
                                        session.record.viewingDistanceCm);
    row.method = std::string(MethodName(condition.method));
    row.presentation = record.presentation;
    row.series = record.series;
    row.direction = record.direction;
    row.startLength = record.startLength;
    row.answer = std::string(AnswerName(record.answer));
    row.changes = record.changes;
    row.reversal = record.reversal;
    row.step = record.step;
    return row;
}

} // namespace mlstim
