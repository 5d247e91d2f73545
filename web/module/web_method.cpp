// The method trial's calls (in mlstim-row.mjs and the page's mlstim.mjs): the
// jsPsych plugin's parameters checked as one plan row, and a whole trial of
// a method (an adjustment, a limits series, a constant-stimuli trial, a
// staircase) run by the library's TrialRun, one key at a time, each
// presentation's results row made as mlstim-session makes it. The plugin
// only shows, times and stores.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/base/csv.h"
#include "experiment/design/plan.h"
#include "experiment/run/session_files.h"
#include "experiment/run/run_keys.h"
#include "experiment/run/trial_run.h"
#include "language/language.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

namespace mlstim::web {

namespace {

// The plan columns set for the next check or start, in the order given.
using Cells = std::vector<std::pair<std::string, std::string>>;

// The trial under way: its one-row plan, the session's values its rows
// carry, its run state, and what the last key did.
struct MethodState {
    Cells cells;
    Plan plan;
    OpenSession session;
    std::optional<TrialRun> run;
    bool changed = false;
    bool recorded = false;
    RowText row;
};

MethodState& State()
{
    static MethodState state;
    return state;
}

// The cells as a plan file of one row, read by the plan's own reader, so
// that every check of a plan row applies with its message. The message names
// the plan and the line the trial gives (a plan's row in the plugin's
// timeline), not the line of the text made here.
Plan PlanOfCells(const Cells& cells, const std::string& planName, std::int64_t planLine)
{
    std::vector<std::string> header;
    std::vector<std::string> row;
    for (const auto& [column, text] : cells) {
        header.push_back(column);
        row.push_back(text);
    }
    std::string text;
    AppendCsvLine(text, header);
    AppendCsvLine(text, row);
    const std::string name = planName.empty() ? "mlstim" : planName;
    try {
        Plan plan = ParsePlan(text, name);
        // The rows name the plan as the trial gives it, as a rating's row does.
        plan.fileName = planName;
        plan.rows.at(0).line = planLine;
        return plan;
    } catch (const PlanError& error) {
        if (error.line() != 2)
            throw;
        throw PlanError(name, planLine, error.column(), error.detail());
    }
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" void mlstim_method_cell(const char* column, const char* text)
{
    State().cells.emplace_back(Text(column), Text(text));
}

extern "C" const char* mlstim_method_check(const char* plan, int planLine)
{
    Cells cells = std::move(State().cells);
    State().cells.clear();
    return Run([&] { PlanOfCells(cells, Text(plan), planLine); });
}

extern "C" const char* mlstim_method_start(const char* plan, int planLine, const char* participant,
                                           const char* seed, int trial, int block, const char* side, int repeat,
                                           double pixelPitch, double viewingDistance)
{
    MethodState& state = State();
    Cells cells = std::move(state.cells);
    state.cells.clear();
    state.run.reset();
    return Run([&] {
        Plan made = PlanOfCells(cells, Text(plan), planLine);
        OpenSession session;
        session.record.participant = Text(participant);
        session.record.seed = SeedFromDigits(Text(seed));
        session.record.pixelPitchMm = pixelPitch;
        session.record.viewingDistanceCm = viewingDistance;
        const PlanRow& row = made.rows.at(0);
        Trial shown{trial, block, 0, SideFromText(Text(side))};
        // A trial of constant stimuli presents its row's one length.
        if (row.method == Method::Constant)
            shown.compLength = row.settings.compLengths.at(0);
        session.trials.push_back(shown);
        if (repeat < 1)
            throw Error(Say("repeat " + std::to_string(repeat) + " が 1 以上ではありません",
                            "the repeat " + std::to_string(repeat) + " is not 1 or more"));
        state.run = TrialRun::Start(row, shown, repeat);
        state.plan = std::move(made);
        state.session = std::move(session);
        state.changed = false;
        state.recorded = false;
    });
}

extern "C" const char* mlstim_method_name(void)
{
    const MethodState& state = State();
    return state.run ? MethodName(state.run->method()).data() : "rating";
}

extern "C" int mlstim_method_comp_length(void)
{
    return State().run ? State().run->compLength() : 0;
}

extern "C" int mlstim_method_finished(void)
{
    return !State().run || State().run->finished();
}

extern "C" const char* mlstim_method_key(const char* key, int shift, double rtMs, const char* time)
{
    MethodState& state = State();
    state.changed = false;
    state.recorded = false;
    return Run([&] {
        if (!state.run || state.run->finished())
            return;
        const MethodKey meaning = MethodKeyOf(KeyFromName(Text(key), shift != 0, false), state.run->method(),
                                              state.session.trials.at(0).comparisonSide);
        if (meaning.direction != 0) {
            state.changed = state.run->change(meaning.direction, meaning.coarse);
            return;
        }
        if (!meaning.answer)
            return;
        // The row is made before the run moves on: a time the results
        // cannot hold leaves the presentation unanswered.
        TrialRun next = *state.run;
        const std::optional<PresentationRecord> record = next.answer(*meaning.answer);
        if (!record)
            return;
        ResultRow row = MakePresentationRow(state.plan, state.session, 0, *record, std::llround(rtMs),
                                            std::chrono::system_clock::now());
        row.time = CheckedTime(Text(time));
        state.row = MakeRowText(row);
        state.run = std::move(next);
        state.recorded = true;
    });
}

extern "C" int mlstim_method_changed(void)
{
    return State().changed;
}

extern "C" int mlstim_method_recorded(void)
{
    return State().recorded;
}

extern "C" const char* mlstim_method_row_line(void)
{
    return State().row.line.c_str();
}

extern "C" const char* mlstim_method_row_cell(int column)
{
    const std::vector<std::string>& cells = State().row.cells;
    return column >= 0 && static_cast<std::size_t>(column) < cells.size() ? cells[column].c_str() : "";
}
