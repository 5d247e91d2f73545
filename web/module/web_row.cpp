// The row module's calls (mlstim-row.mjs, which the jsPsych plugin loads once
// its first stimuli are shown): a trial's results row for the plugin's data,
// the row mlstim-session would write for that trial, from plain arguments
// (JSON is left out to stay small).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "experiment/design/plan.h"
#include "experiment/run/rating_row.h"
#include "experiment/records/results_row.h"
#include "experiment/run/session_files.h"
#include "language/language.h"
#include "language/messages.h"
#include "stimulus/str_to_int.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

namespace mlstim::web {

namespace {

// What a trial's results row holds besides the stimuli: the session's and
// the trial's values, as the jsPsych plugin has them.
struct TrialRowValues {
    std::string participant;
    std::string plan;          // the plan's file name
    std::uint64_t seed = 0;
    std::int32_t trial = 1;
    std::int32_t block = 1;
    std::int64_t planLine = 2;
    std::string label;
    std::string side = "right"; // "right" or "left"
    std::int32_t rating = 0;
    double rtMs = 0;
    std::string time;          // local ISO time, "2026-12-15T14:03:07+09:00"
    double pixelPitchMm = 0;
    double viewingDistanceCm = 0;
};

// The row of a rating of the stimuli of these texts and kind. A text that is
// not an integer (a plan refuses it, even the comparison's, which the
// drawing reads as 0), a side other than right or left, a rating outside 1
// to 7 and a time that is not a local ISO time raise Error.
RowText MakeTrialRow(const FieldTexts& texts, std::int32_t kind, const TrialRowValues& values)
{
    // The condition shown, as a plan's row of it would be.
    Plan plan;
    plan.fileName = values.plan;
    PlanRow& condition = plan.rows.emplace_back();
    condition.line = values.planLine;
    condition.label = values.label;
    condition.kind = kind;
    condition.texts = texts;
    if (const Parameter* bad = ConvertParameters(texts, condition.values))
        throw Error(Say("パラメータ '", "the parameter '") + std::string(bad->name) + "': "
                    + NotAnIntegerMessage(texts.*bad->text));

    OpenSession session;
    session.record.participant = values.participant;
    session.record.seed = values.seed;
    session.record.pixelPitchMm = values.pixelPitchMm;
    session.record.viewingDistanceCm = values.viewingDistanceCm;
    session.trials.push_back({values.trial, values.block, 0, SideFromText(values.side)});

    ResultRow row = MakeRatingRow(plan, session, 0, values.rating, static_cast<std::int64_t>(values.rtMs + 0.5),
                                  std::chrono::system_clock::now());
    row.time = CheckedTime(values.time);
    return MakeRowText(row);
}

// The stimuli of the rows to come, and the last row made.
struct RowState {
    FieldTexts texts;
    std::int32_t kind = FigureKind::InwardOnly;
    RowText row;
};

RowState& State()
{
    static RowState state;
    return state;
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_row_stimuli(const char* kind, const char* mainLength, const char* mainWidth,
                                          const char* frameGray, const char* fillGray, const char* frameThickness,
                                          const char* finThickness, const char* finGray, const char* finLength,
                                          const char* finAngle, const char* pairGap, const char* compLength,
                                          const char* compWidth)
{
    return Run([&] {
        PlainStimuli stimuli =
            StimuliFromArguments(kind, mainLength, mainWidth, frameGray, fillGray, frameThickness, finThickness,
                                 finGray, finLength, finAngle, pairGap, compLength, compWidth);
        State().texts = std::move(stimuli.texts);
        State().kind = stimuli.kind;
    });
}

extern "C" const char* mlstim_trial_row(const char* participant, const char* plan, const char* seed, int trial,
                                        int block, int planLine, const char* label, const char* side, int rating,
                                        double rtMs, const char* time, double pixelPitch, double viewingDistance)
{
    return Run([&] {
        TrialRowValues values;
        values.participant = Text(participant);
        values.plan = Text(plan);
        values.seed = SeedFromDigits(Text(seed));
        values.trial = trial;
        values.block = block;
        values.planLine = planLine;
        values.label = Text(label);
        values.side = Text(side);
        values.rating = rating;
        values.rtMs = rtMs;
        values.time = Text(time);
        values.pixelPitchMm = pixelPitch;
        values.viewingDistanceCm = viewingDistance;
        State().row = MakeTrialRow(State().texts, State().kind, values);
    });
}

extern "C" const char* mlstim_trial_row_line(void)
{
    return State().row.line.c_str();
}

extern "C" const char* mlstim_trial_row_cell(int column)
{
    const std::vector<std::string>& cells = State().row.cells;
    return column >= 0 && static_cast<std::size_t>(column) < cells.size() ? cells[column].c_str() : "";
}
