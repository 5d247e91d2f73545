// The row module's calls (mlstim-row.mjs, which the jsPsych plugin loads once
// its first stimuli are shown): a trial's results row for the plugin's data,
// the row mlstim-session would write for that trial, from plain arguments
// (JSON is left out to stay small).
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/base/csv.h"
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

// The row mlstim-session would write for that trial: the line (without its
// CRLF) and each column's cell as a reader reads it back, in the columns'
// order.
struct TrialRow {
    std::string line;
    std::vector<std::string> cells;
};

// The row of a rating of the stimuli of these texts and kind. A text that is
// not an integer (a plan refuses it, even the comparison's, which the
// drawing reads as 0), a side other than right or left, a rating outside 1
// to 7 and a time that is not a local ISO time raise Error.
TrialRow MakeTrialRow(const FieldTexts& texts, std::int32_t kind, const TrialRowValues& values)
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
    const std::optional<Side> side = ParseSide(values.side);
    if (!side)
        throw Error(Say("比較刺激の側 '" + values.side + "' が right でも left でもありません",
                        "the comparison side '" + values.side + "' is not right or left"));
    session.trials.push_back({values.trial, values.block, 0, *side});

    ResultRow row = MakeRatingRow(plan, session, 0, values.rating, static_cast<std::int64_t>(values.rtMs + 0.5),
                                  std::chrono::system_clock::now());
    row.time = CheckedTime(values.time);
    TrialRow made;
    made.line = FormatResultRow(row);
    made.line.resize(made.line.size() - 2);

    // Each column's cell, read back from the line as a reader would.
    CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
        for (const std::string_view cell : record.cells)
            made.cells.emplace_back(cell);
    });
    reader.feed(made.line);
    reader.finish();
    return made;
}

// The stimuli of the rows to come, and the last row made.
struct RowState {
    FieldTexts texts;
    std::int32_t kind = FigureKind::InwardOnly;
    TrialRow row;
};

RowState& State()
{
    static RowState state;
    return state;
}

std::uint64_t SeedFromDigits(std::string_view digits)
{
    std::uint64_t seed = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, fault] = std::from_chars(digits.data(), end, seed);
    if (digits.empty() || fault != std::errc() || stop != end) {
        const std::string shown(digits);
        throw Error(Say("シード '" + shown + "' が 0 以上の整数ではありません",
                        "the seed '" + shown + "' is not a whole number from 0"));
    }
    return seed;
}

std::string Text(const char* text)
{
    return text ? text : "";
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
