// A trial's results row for the jsPsych plugin's data: the row
// mlstim-session would write for that trial, from its parts.
#include "web/module/web_trial_row.h"

#include <chrono>

#include "experiment/base/csv.h"
#include "experiment/base/local_time.h"
#include "experiment/design/plan.h"
#include "experiment/run/rating_row.h"
#include "experiment/records/results_row.h"
#include "experiment/run/session_files.h"
#include "language/language.h"
#include "language/messages.h"
#include "stimulus/str_to_int.h"

namespace mlstim::web {

// Hands the text back unchanged when it passes, so a caller can check and assign in one
// expression; otherwise it throws an Error quoting the text.
std::string CheckedTime(const std::string& time)
{
    if (!IsLocalIsoTime(time))
        throw Error(Say("時刻 '" + time + "' が 2026-12-15T14:03:07+09:00 のような地方時ではありません",
                        "the time '" + time + "' is not a local time like 2026-12-15T14:03:07+09:00"));
    return time;
}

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
    // ConvertParameters fills condition.values from the texts and returns null on success, else
    // the parameter whose text failed, which the message names.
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
    // The session's only trial, at index 0, just as the condition is the plan's only row.
    session.trials.push_back({values.trial, values.block, 0, *side});

    // Adding 0.5 before the cast truncates rounds a non-negative time to the nearest millisecond:
    // 512.4 gives 512, 512.5 gives 513. The clock's time passed here is replaced just below.
    ResultRow row = MakeRatingRow(plan, session, 0, values.rating, static_cast<std::int64_t>(values.rtMs + 0.5),
                                  std::chrono::system_clock::now());
    // Must come before FormatResultRow, or the line would carry the clock's time instead of the
    // page's.
    row.time = CheckedTime(values.time);
    TrialRow made;
    made.line = FormatResultRow(row);
    // Drops the two characters of the closing CRLF.
    made.line.resize(made.line.size() - 2);

    // Each column's cell, read back from the line as a reader would.
    CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
        // The cells are views, so each is copied into a string that outlives the record.
        for (const std::string_view cell : record.cells)
            made.cells.emplace_back(cell);
    });
    // The line has no line end left, so Tail::Accept and finish() are needed for its record to be
    // delivered.
    reader.feed(made.line);
    reader.finish();
    return made;
}

} // namespace mlstim::web
