/*
 * Builds the sentences of the session's screens, each in Japanese and English, and lets Say pick
 * the one for the session's language. SessionInstruction does most of the work: it reads the plan
 * and the open session and appends paragraphs in the order they are shown. TaskSentence supplies
 * the wording for a single trial. Nothing here changes the session.
 */
#include "experiment/run/run_texts.h"

#include <algorithm>

#include <fmt/format.h>

#include "experiment/design/rating_scale.h"
#include "experiment/design/visual_angle.h"
#include "language/language.h"
#include "stimulus/parameters.h"

namespace mlstim {

namespace {

// The main line's length as the instruction screen states it: one value, or
// the range when the conditions differ.
std::string MainLineLength(const Plan& plan, const SessionRecord& record)
{
    const std::size_t main = ParameterIndex(*FindParameter("main-length"));
    // Both ends start from the first row, so the plan must have at least one.
    std::int32_t shortest = plan.rows.front().values[main];
    std::int32_t longest = shortest;
    for (const PlanRow& row : plan.rows) {
        shortest = std::min(shortest, row.values[main]);
        longest = std::max(longest, row.values[main]);
    }
    // Millimetres get one decimal and degrees two, both from the session's recorded geometry: 200
    // px at a pitch of 0.25 mm reads 50.0 mm.
    const auto describe = [&](std::int32_t pixels) {
        const std::string mm = fmt::format("{:.1f}", PixelsToMm(pixels, record.pixelPitchMm));
        const std::string degrees =
            fmt::format("{:.2f}°", PixelsToDeg(pixels, record.pixelPitchMm, record.viewingDistanceCm));
        return Say(fmt::format("{} px（{} mm、視角 {}）", pixels, mm, degrees),
                   fmt::format("{} px ({} mm, {} of visual angle)", pixels, mm, degrees));
    };
    // Rows of 200, 150 and 200 px give the range from 150 to 200; a plan with a single length is
    // stated once rather than as a range from itself to itself.
    if (shortest == longest)
        return describe(shortest);
    return describe(shortest) + Say(" ～ ", " to ") + describe(longest);
}

// One row of another method makes this false, so a plan mixing ratings with other methods gets the
// general instruction that points to each trial's own sentence.
bool RatingsOnly(const Plan& plan)
{
    return std::all_of(plan.rows.begin(), plan.rows.end(), [](const PlanRow& row) { return row.method == Method::Rating; });
}

} // namespace

std::string TaskSentence(Method method, std::int32_t step)
{
    // Converting the number here keeps the wording in one place for both overloads.
    return TaskSentence(method, std::to_string(step));
}

// Only the adjustment sentence uses the step. It is inserted as an argument, not as part of the
// format string, so a text such as "{step}" comes out with its braces intact.
std::string TaskSentence(Method method, std::string_view step)
{
    switch (method) {
    // Leaves the switch for the rating instruction returned at the end.
    case Method::Rating:
        break;
    case Method::Adjustment:
        return Say(fmt::format("比較刺激の長さを ←／→（または ↓／↑）キーで 1 画素ずつ（Shift を押しながらなら {} 画素ずつ）変え、"
                               "テスト刺激の主線と同じ長さに見えたら Enter キーを押してください。",
                               step),
                   fmt::format("Change the comparison's length with ← / → (or ↓ / ↑), 1 pixel a press ({} with "
                               "Shift), until it looks as long as the test figure's main line, then press Enter.",
                               step));
    case Method::Limits:
        return Say("比較刺激はテスト刺激の主線と比べてどう見えますか。1：短い　2：同じ　3：長い",
                   "How does the comparison look against the test figure's main line? 1: shorter   2: equal   "
                   "3: longer");
    case Method::Constant:
    case Method::Staircase:
        return Say("どちらの線が長く見えますか。←：左の図形　→：右の図形",
                   "Which line looks longer? ←: the left figure   →: the right figure");
    }
    return RatingInstructionText();
}

InstructionText SessionInstruction(const Plan& plan, const OpenSession& session)
{
    const std::size_t count = session.trials.size();
    // A zero-based index, equal to the trial count when every trial is complete.
    const std::size_t next = FirstIncomplete(plan, session);
    InstructionText text{Say("ミュラー・リヤー錯視の測定", "Measuring the Müller-Lyer illusion"), {},
                         Say("スペースキーで始めます", "Press Space to start")};
    // A reference into the result, so each line pushed below lands in the text that is returned.
    std::vector<std::string>& lines = text.paragraphs;
    if (session.resumed) {
        // With 12 of 40 trials complete and trial 13 the first incomplete one, next is 12 and the
        // screen says trial 13 of 40; the 1 is added only for display. When next equals the count
        // there is no trial left to name, and Space only records the end.
        if (next < count)
            lines.push_back(Say(fmt::format("前回の続きから再開します：全 {} 試行のうち {} 試行目から。", count, next + 1),
                                fmt::format("Resuming where the session stopped: at trial {} of {}.", next + 1, count)));
        else
            lines.push_back(Say(fmt::format("全 {} 試行の評定が済んでいます。スペースキーで終了の記録をします。", count),
                                fmt::format("All {} trials are rated. Space records the session as finished.", count)));
        if (session.tornTail)
            lines.push_back(Say("前回の中断で書きかけだった最後の行は記録に数えず、取り除きました。",
                                "The last line, cut short when the session was interrupted, was not counted and has "
                                "been set aside."));
        // Follows the state of the resumed session, so these messages are read before the task
        // itself is explained.
        lines.insert(lines.end(), session.ignored.begin(), session.ignored.end());
    }
    if (RatingsOnly(plan)) {
        // The instruction's lines run on as one paragraph; an English line
        // ends with its own space.
        std::string instruction = RatingInstructionText();
        std::erase(instruction, '\n');
        lines.push_back(Say("画面に図形が2つ並びます。", "Two figures appear side by side. ") + instruction);
        lines.push_back(Say("キー 1～7 かボタンで答えてください。Backspace：直前の評定を取り消す　Esc：一時休止",
                            "Answer with the keys 1 to 7 or the buttons. Backspace: withdraw the last rating   Esc: "
                            "pause"));
    } else {
        // The answering keys differ between methods, so only Esc is named here and the rest is
        // left to the sentence above each trial.
        lines.push_back(Say("画面に図形が2つ並びます。試行ごとに、図形の上の 1 文が何をするかとどのキーで答えるかを示します。"
                            "Esc：一時休止",
                            "Two figures appear side by side. On each trial, the sentence above them says what to do "
                            "and which keys answer. Esc: pause"));
    }
    // Common to both kinds of plan, so these last two lines stay outside the branch.
    lines.push_back(Say("主線の長さ：", "Length of the main line: ") + MainLineLength(plan, session.record));
    lines.push_back(Say(fmt::format("全 {} 試行", count), fmt::format("{} trials", count)));
    return text;
}

std::string ShownAgainNotice(std::int32_t trial)
{
    return Say(fmt::format("試行 {} の評定を取り消しました。この試行をもう一度評定してください。", trial),
               fmt::format("The rating of trial {} is withdrawn: please rate this trial again.", trial));
}

// The number is printed as given, so callers pass the one-based trial number, not an index: 3 and
// 40 give "Trial 3 of 40".
std::string TrialProgressText(std::int32_t number, std::size_t count)
{
    return Say(fmt::format("試行 {} / {}", number, count), fmt::format("Trial {} of {}", number, count));
}

} // namespace mlstim
