#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/in_english.h"
#include "language/language.h"
#include "experiment/design/plan.h"
#include "experiment/run/run_keys.h"
#include "experiment/run/run_texts.h"
#include "experiment/run/trial_run.h"

namespace mlstim {
namespace {

using testing::InEnglish;

PlanRow Row(const std::string& header, const std::string& cells)
{
    return ParsePlan(header + "\n" + cells + "\n", "p.csv").rows.at(0);
}

// The row a session records for a presentation, as far as a replay reads it.
ResultRow Recorded(Method method, const PresentationRecord& record)
{
    ResultRow row;
    row.trial = 1;
    row.rating = 0;
    row.method = std::string(MethodName(method));
    row.presentation = record.presentation;
    row.answer = std::string(AnswerName(record.answer));
    row.texts.compLength = std::to_string(record.compLength);
    row.changes = record.changes;
    return row;
}

// Adjustment: keys "+" / "-" (1 px), "S+" / "S-" (Shift: the step), then
// Enter. The main line is 150, start-offset 30, step 5, range 100..200.
TEST(AdjustmentRun, KeysAgainstTheSettingRecorded)
{
    const struct {
        const char* name;
        std::string startLength; // blank: main ± start-offset
        std::int32_t repeat;
        const char* keys;
        std::int32_t start;
        const char* direction;
        std::int32_t setting;
        std::int32_t changes;
    } cases[] = {
        {"OddRepeatStartsAbove", "", 1, "- - - S-", 180, "descending", 172, 4},
        {"EvenRepeatStartsBelow", "", 2, "+ S+ S+", 120, "ascending", 131, 3},
        {"NoKeys", "", 3, "", 180, "descending", 180, 0},
        // At a bound the length stays, and no change is counted.
        {"StopsAtMaxLength", "198", 1, "+ + + +", 198, "descending", 200, 2},
        {"ShiftStopsAtMinLength", "103", 2, "S- S- +", 103, "ascending", 101, 2},
        {"BackAndForthCountsEveryChange", "", 1, "+ - + -", 180, "descending", 180, 4},
        // A start at the main line takes its direction from the repeat.
        {"StartAtTheMainLine", "150", 2, "+", 150, "ascending", 151, 1},
        {"StartBelowTheMainLine", "140", 1, "", 140, "ascending", 140, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanRow row = Row("method,start-length,min-length,max-length", "adjustment," + c.startLength + ",100,200");
        std::optional<TrialRun> run = TrialRun::Start(row, Trial{1, 1, 0}, c.repeat);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->compLength(), c.start);
        std::istringstream keys(c.keys);
        for (std::string key; keys >> key;)
            run->change(key.back() == '+' ? +1 : -1, key.front() == 'S');
        EXPECT_FALSE(run->finished());
        EXPECT_FALSE(run->answer(Answer::Comparison)); // not an adjustment's answer
        const std::optional<PresentationRecord> record = run->answer(Answer::Accepted);
        ASSERT_TRUE(record);
        EXPECT_TRUE(run->finished());
        EXPECT_FALSE(run->answer(Answer::Accepted));
        EXPECT_FALSE(run->change(+1, false)); // an accepted setting stays
        EXPECT_EQ(record->compLength, c.setting);
        EXPECT_EQ(record->startLength, c.start);
        EXPECT_EQ(record->direction, c.direction);
        EXPECT_EQ(record->changes, c.changes);
        EXPECT_EQ(record->series, c.repeat);
        EXPECT_EQ(record->presentation, 1);

        const std::vector<ResultRow> rows{Recorded(Method::Adjustment, *record)};
        const std::optional<TrialRun> replayed = TrialRun::Replayed(row, Trial{1, 1, 0}, c.repeat, &rows);
        EXPECT_TRUE(replayed->finished());
        EXPECT_EQ(replayed->compLength(), c.setting);
    }
}

// Limits on 100..120 by 5 (or by another step): answers L(onger), E(qual),
// S(horter). A series ends at its first change of answer, or at the far end
// of its range.
TEST(LimitsRun, SeriesEndAtTheFirstChangeOfAnswer)
{
    const struct {
        const char* name;
        std::int32_t repeat;
        const char* answers;
        std::vector<std::int32_t> lengths; // presented, one per answer
        bool finished;
        std::int32_t step = 5;
    } cases[] = {
        {"DescendingToEqual", 1, "L L E", {120, 115, 110}, true},
        {"DescendingStraightToShorter", 3, "L S", {120, 115}, true},
        {"AscendingToLonger", 2, "S S S S L", {100, 105, 110, 115, 120}, true},
        {"OneAnswerIsNoChange", 2, "E", {100}, false},
        {"EqualThenEqualGoesOn", 1, "E E", {120, 115}, false},
        {"NoChangeUpToTheFarEnd", 2, "S S S S S", {100, 105, 110, 115, 120}, true},
        // min-length itself is shown, and ends the series.
        {"NoChangeDownToTheFarEnd", 1, "L L L L L", {120, 115, 110, 105, 100}, true},
        {"DownToOneStepAboveTheFarEndGoesOn", 1, "L L L L", {120, 115, 110, 105}, false},
        // A step that does not divide the range ends the series at the last
        // length inside it.
        {"DescendingStepPastTheFarEnd", 1, "L L L", {120, 112, 104}, true, 8},
        {"AscendingStepPastTheFarEnd", 2, "S S S", {100, 108, 116}, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanRow row =
            Row("method,min-length,max-length,step", "limits,100,120," + std::to_string(c.step));
        std::optional<TrialRun> run = TrialRun::Start(row, Trial{1, 1, 0}, c.repeat);
        std::vector<ResultRow> rows;
        std::istringstream answers(c.answers);
        for (std::string answer; answers >> answer;) {
            const std::size_t at = rows.size();
            ASSERT_LT(at, c.lengths.size());
            EXPECT_EQ(run->compLength(), c.lengths[at]);
            EXPECT_FALSE(run->answer(Answer::Test)); // a two-alternative answer
            const std::optional<PresentationRecord> record =
                run->answer(answer == "L" ? Answer::Longer : answer == "E" ? Answer::Equal : Answer::Shorter);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->compLength, c.lengths[at]);
            EXPECT_EQ(record->presentation, static_cast<std::int32_t>(at) + 1);
            EXPECT_EQ(record->series, c.repeat);
            EXPECT_EQ(record->direction, c.repeat % 2 == 1 ? "descending" : "ascending");
            EXPECT_EQ(record->startLength, c.repeat % 2 == 1 ? 120 : 100);
            EXPECT_EQ(record->step, c.step);
            rows.push_back(Recorded(Method::Limits, *record));
            // Replaying the rows so far rebuilds the same state.
            const std::optional<TrialRun> replayed = TrialRun::Replayed(row, Trial{1, 1, 0}, c.repeat, &rows);
            EXPECT_EQ(replayed->finished(), run->finished());
            EXPECT_EQ(replayed->compLength(), run->compLength());
            EXPECT_EQ(replayed->presentation(), run->presentation());
        }
        EXPECT_EQ(rows.size(), c.lengths.size());
        EXPECT_EQ(run->finished(), c.finished);
    }
}

// Staircase: main 150, start-offset 20, step 8 halving to min-step 2, three
// reversals per track. Answers C (the comparison looks longer: shorter
// next) and T (the test does: longer next). Each row: the track, the
// length presented, whether the answer reversed the track, and the step
// that reached the length (0 at a track's start).
TEST(StaircaseRun, TracksInterleaveReverseHalveTheirStepsAndEnd)
{
    struct Presented {
        std::int32_t track;
        std::int32_t length;
        bool reversal;
        std::int32_t step;
    };
    const struct {
        const char* name;
        std::string settings; // step,min-step,reversals,max-trials,max-length
        const char* answers;
        std::vector<Presented> presented;
    } cases[] = {
        {"ReversalsEndEachTrack", "8,2,3,10,400", "C T T C C C T T T C",
         {{1, 170, false, 0},
          {2, 130, false, 0},
          {1, 162, true, 8},  // up after down: the step halves to 4
          {2, 138, true, 8},
          {1, 166, true, 4},  // halves to 2, min-step
          {2, 134, false, 4},
          {1, 164, true, 2},  // the third reversal ends track 1
          {2, 130, true, 4},  // track 2 alone from here
          {2, 132, false, 2},
          {2, 134, true, 2}}}, // and its third ends the trial
        // A first move against the track's start is no reversal: the plan's
        // step is kept for it. Max-trials ends each track after two
        // presentations; a move past max-length stops at it.
        {"MaxTrialsAndTheRange", "8,1,12,2,172", "T C C T",
         {{1, 170, false, 0}, {2, 130, false, 0}, {1, 172, true, 8}, {2, 122, true, 8}}},
        // One reversal per track: a first answer never ends a track.
        {"OneReversalPerTrack", "8,1,1,10,400", "T C T C C T",
         {{1, 170, false, 0}, {2, 130, false, 0}, {1, 178, false, 8}, {2, 122, false, 8}, {1, 186, true, 8},
          {2, 114, true, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanRow row = Row("method,main-length,start-offset,step,min-step,reversals,max-trials,max-length",
                                "staircase,150,20," + c.settings);
        std::optional<TrialRun> run = TrialRun::Start(row, Trial{1, 1, 0}, 1);
        std::vector<ResultRow> rows;
        std::istringstream answers(c.answers);
        for (std::string answer; answers >> answer;) {
            const std::size_t at = rows.size();
            SCOPED_TRACE(at + 1);
            ASSERT_LT(at, c.presented.size());
            ASSERT_FALSE(run->finished());
            EXPECT_FALSE(run->answer(Answer::Equal));
            const std::optional<PresentationRecord> record =
                run->answer(answer == "C" ? Answer::Comparison : Answer::Test);
            ASSERT_TRUE(record);
            const Presented& want = c.presented[at];
            EXPECT_EQ(record->series, want.track);
            EXPECT_EQ(record->compLength, want.length);
            EXPECT_EQ(record->reversal, want.reversal);
            EXPECT_EQ(record->step, want.step);
            EXPECT_EQ(record->presentation, static_cast<std::int32_t>(at) + 1);
            EXPECT_EQ(record->direction, want.track == 1 ? "descending" : "ascending");
            EXPECT_EQ(record->startLength, want.track == 1 ? 170 : 130);
            rows.push_back(Recorded(Method::Staircase, *record));
        }
        EXPECT_EQ(rows.size(), c.presented.size());
        EXPECT_TRUE(run->finished());
        EXPECT_FALSE(run->answer(Answer::Test));

        // The rows rebuild the run at every point: a resumed session goes on
        // where the observer stopped.
        for (std::size_t done = 0; done <= rows.size(); ++done) {
            const std::vector<ResultRow> part(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(done));
            const std::optional<TrialRun> replayed = TrialRun::Replayed(row, Trial{1, 1, 0}, 1, &part);
            EXPECT_EQ(replayed->finished(), done == rows.size());
            if (done < rows.size()) {
                EXPECT_EQ(replayed->compLength(), c.presented[done].length);
            }
        }
    }
}

// A session recorded while a track's first move against its start counted
// as a reversal (its step halved at once) resumes as it was recorded: the
// replay follows a first row marked as a reversal, and the lengths after it
// are checked against that record. Main 150, start-offset 20, step 8.
TEST(StaircaseRun, ReplaysAFirstReversalAsRecorded)
{
    const PlanRow row = Row("method,main-length,start-offset,step,min-step,reversals,max-trials",
                            "staircase,150,20,8,1,12,40");
    const struct {
        const char* name;
        bool firstReversals; // as the first rows of both tracks were recorded
        std::int32_t third, fourth; // the lengths presented next
    } cases[] = {
        {"RecordedByTheCurrentRule", false, 178, 122},
        {"RecordedAsReversals", true, 174, 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ResultRow> rows;
        rows.push_back(Recorded(Method::Staircase, {170, 1, 1, "descending", 170, Answer::Test, 0, false, 0}));
        rows.push_back(Recorded(Method::Staircase, {130, 2, 2, "ascending", 130, Answer::Comparison, 0, false, 0}));
        for (ResultRow& recorded : rows)
            recorded.reversal = c.firstReversals;
        const std::optional<TrialRun> replayed = TrialRun::Replayed(row, Trial{1, 1, 0}, 1, &rows);
        EXPECT_EQ(replayed->compLength(), c.third);
        rows.push_back(Recorded(Method::Staircase,
                                {c.third, 3, 1, "descending", 170, Answer::Test, 0, false, c.firstReversals ? 4 : 8}));
        EXPECT_EQ(TrialRun::Replayed(row, Trial{1, 1, 0}, 1, &rows)->compLength(), c.fourth);
    }
}

TEST(ConstantRun, OneAnswerAtTheTrialsLength)
{
    const PlanRow row = Row("method,comp-lengths", "constant,130;150;170");
    std::optional<TrialRun> run = TrialRun::Start(row, Trial{1, 1, 0, Side::Left, 170}, 1);
    EXPECT_EQ(run->compLength(), 170);
    EXPECT_FALSE(run->answer(Answer::Longer));
    const std::optional<PresentationRecord> record = run->answer(Answer::Test);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (PresentationRecord{170, 1, 0, "", 0, Answer::Test, 0, false, 0}));
    EXPECT_TRUE(run->finished());
    EXPECT_FALSE(TrialRun::Start(Row("kind", "inward"), Trial{1, 1, 0}, 1)); // a rating has no run
}

// A recorded row the plan's run would not have recorded there is refused:
// another length, a presentation out of order, another method's answer, a
// row after the end.
TEST(TrialRunReplay, RowsThatDoNotFitAreRefused)
{
    const InEnglish english;
    const PlanRow limits = Row("method,min-length,max-length,step", "limits,100,120,5");
    const auto refused = [&](const PlanRow& row, std::int32_t repeat, std::vector<ResultRow> rows) {
        try {
            TrialRun::Replayed(row, Trial{1, 1, 0, Side::Right, 130}, repeat, &rows);
        } catch (const ReplayError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    PresentationRecord first{120, 1, 1, "descending", 120, Answer::Longer, 0, false, 5};
    PresentationRecord second = first;
    second.presentation = 2;
    second.compLength = 115;
    second.answer = Answer::Equal;
    EXPECT_EQ(refused(limits, 1, {Recorded(Method::Limits, first), Recorded(Method::Limits, second)}), "accepted");
    EXPECT_EQ(refused(limits, 2, {Recorded(Method::Limits, first)}),
              "presentation 1 of trial 1 (comparison 120 px) would be presentation 1 (100 px) in this plan's trial");
    EXPECT_EQ(refused(limits, 1, {Recorded(Method::Limits, second)}),
              "presentation 2 of trial 1 (comparison 115 px) would be presentation 1 (120 px) in this plan's trial");
    EXPECT_EQ(refused(limits, 1, {Recorded(Method::Staircase, first)}),
              "the row of trial 1 (staircase, answer 'longer') is not one of this plan's method, limits");
    PresentationRecord third = second;
    third.presentation = 3;
    third.compLength = 110;
    EXPECT_EQ(refused(limits, 1,
                      {Recorded(Method::Limits, first), Recorded(Method::Limits, second), Recorded(Method::Limits, third)}),
              "presentation 3 of trial 1 comes after this plan's trial has ended");
    const PlanRow constant = Row("method,comp-lengths", "constant,130;150");
    EXPECT_EQ(refused(constant, 1, {Recorded(Method::Constant, {150, 1, 0, "", 0, Answer::Test, 0, false, 0})}),
              "presentation 1 of trial 1 (comparison 150 px) would be presentation 1 (130 px) in this plan's trial");
}

// The help's list of keys (MethodKeyUses) is the keys that act: each key
// listed acts on its method's trials (Shift making an adjustment coarse),
// and no key left out does, with Shift or without.
TEST(MethodKeys, TheListedKeysAreTheOnesThatAct)
{
    const std::vector<std::string> keys{"0", "1", "2", "3", "4", "5", "6", "7", "8", "a", "ArrowLeft", "ArrowRight",
                                        "ArrowUp", "ArrowDown", "Enter", "Tab", "+", "-"};
    for (const Method method :
         {Method::Rating, Method::Adjustment, Method::Limits, Method::Constant, Method::Staircase}) {
        for (const std::string& key : keys) {
            for (const bool shift : {false, true}) {
                SCOPED_TRACE(std::string(MethodName(method)) + " " + (shift ? "Shift+" : "") + key);
                const KeyCommand command = KeyFromName(key, shift, false);
                const MethodKey effect = MethodKeyOf(command, method, Side::Right);
                const bool acts = method == Method::Rating ? command.kind == KeyCommand::Rate
                                                           : effect.direction != 0 || effect.answer.has_value();
                // Shift matters only where the list gives the key a use with it.
                const auto listedWith = [&](bool withShift) {
                    return std::any_of(std::begin(MethodKeyUses), std::end(MethodKeyUses), [&](const MethodKeyUse& use) {
                        return use.method == method && use.shift == withShift &&
                               std::find(use.names.begin(), use.names.end(), key) != use.names.end();
                    });
                };
                const bool listed = listedWith(shift) || (shift && listedWith(false));
                EXPECT_EQ(acts, listed);
                if (listedWith(shift) && effect.direction != 0) {
                    EXPECT_EQ(effect.coarse, shift);
                }
            }
        }
    }
}

// The English instruction's lines run on with nothing between them (the
// screen reader's announcement, the instruction screen) and still read as
// words: every English line that goes on ends with its space.
TEST(RunTexts, EnglishLinesRunOnWithTheirSpaces)
{
    const InEnglish english;
    for (const Method method :
         {Method::Rating, Method::Adjustment, Method::Limits, Method::Constant, Method::Staircase}) {
        SCOPED_TRACE(std::string(MethodName(method)));
        const std::string task = TaskSentence(method, 5);
        for (std::size_t at = task.find('\n'); at != std::string::npos; at = task.find('\n', at + 1))
            EXPECT_TRUE(at > 0 && task[at - 1] == ' ') << task;
    }
    std::string joined = TaskSentence(Method::Rating, 5);
    std::erase(joined, '\n');
    EXPECT_NE(joined.find("the test stimulus as “much longer”, “longer”"), std::string::npos) << joined;
}

} // namespace
} // namespace mlstim
