#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "experiment/run/adjustment_run.h"
#include "experiment/run/constant_run.h"
#include "experiment/run/limits_run.h"
#include "experiment/design/plan.h"
#include "experiment/run/staircase_run.h"
#include "experiment/design/trial_order.h"

namespace mlstim {

struct OpenSession;

// The run state of one trial of a method other than rating, whichever it
// is: what to present, what an answer records, and when the trial ends.
// It is rebuilt from the trial's recorded rows (Replayed), which is how a
// resumed session continues a half-done series or staircase.
class TrialRun {
public:
    // The trial's run state before any answer; null for a rating trial.
    static std::optional<TrialRun> Start(const PlanRow& row, const Trial& trial, std::int32_t repeat);
    // The same, with the trial's recorded rows (none: null) replayed in
    // order; raises ReplayError when a row is not what the run would have
    // recorded there.
    static std::optional<TrialRun> Replayed(const PlanRow& row, const Trial& trial, std::int32_t repeat,
                                            const std::vector<ResultRow>* rows);

    Method method() const { return m_method; }
    // The comparison length to show now, in pixels.
    std::int32_t compLength() const;
    bool finished() const;
    // The number of the next presentation within the trial.
    std::int32_t presentation() const;

    // Adjustment: an arrow key (false when the length did not change, or
    // for another method).
    bool change(int direction, bool coarse);
    // An answer (for adjustment, Accepted): its record, the run moved on;
    // nothing for an answer the method does not take, or a finished run.
    std::optional<PresentationRecord> answer(Answer answer);

private:
    using State = std::variant<AdjustmentRun, LimitsRun, ConstantRun, StaircaseRun>;
    TrialRun(Method method, State state)
        : m_method(method)
        , m_state(std::move(state))
    {
    }

    Method m_method;
    State m_state;
};

// Whether the trial at `index` of the session's sequence is complete: a
// rating trial has a standing rating; another method's run state, rebuilt
// from its rows, has ended. `repeats` (TrialRepeats of the sequence) is
// made on the first trial of another method that needs it, so that a plan of
// ratings alone never pays for it.
bool TrialComplete(const Plan& plan, const OpenSession& session, std::size_t index,
                   std::optional<std::vector<std::int32_t>>& repeats);

// The results row of a presentation of the session's trial at `index`: the
// condition as a rating's row has it, the presented comparison length in
// the comp-length text and its degrees, no rating, the record's fields.
ResultRow MakePresentationRow(const Plan& plan, const OpenSession& session, std::size_t index,
                              const PresentationRecord& record, std::int64_t responseMs,
                              std::chrono::system_clock::time_point when);

} // namespace mlstim
