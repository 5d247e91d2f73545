// The session's calls of the page's module: the session started or resumed
// on the texts the page stores (the journal, the sidecar; IndexedDB), as
// mlstim-session does with its files, and then run by the same run state
// as the desktop's window (SessionRun): the page hands it the observer's
// keys, clicks, the moment a trial is painted and the end of each interval,
// and shows the stage it answers, storing the journal lines it makes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "experiment/base/local_time.h"
#include "experiment/design/participant.h"
#include "experiment/design/plan.h"
#include "experiment/records/journal_check.h"
#include "experiment/records/ratings_table.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "experiment/run/run_keys.h"
#include "experiment/run/run_texts.h"
#include "experiment/run/session_files.h"
#include "experiment/run/session_run.h"
#include "language/language.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

namespace mlstim::web {

namespace {

// Opens a session from the texts the page stores and runs it in memory, answering each event with
// what to show and what to store. mlstim_session_open has OpenFromTexts build a WebSession, then
// moves its plan and session into a SessionRun held by the one LiveSession. Keys and events pass
// through Feed, which steps the run and answers with StateJson. The run's callbacks leave new
// journal lines and a sidecar flag in the LiveSession, and StateJson hands these out once and
// clears them. So a session must be opened first, and the page must store what each answer brings.
struct WebSession {
    Plan plan;
    OpenSession session;
    std::string tableName;
    std::string journalName;
    std::string sidecarName;
};

// The journal's text travels beside the session, which keeps the ratings read from it; the page
// gets the text back to store.
struct Opened {
    WebSession web;
    std::string journal; // the stored journal, a torn last line cut off
};

std::chrono::system_clock::time_point Now()
{
    return std::chrono::system_clock::now();
}

// Absent and null both give nullopt, so the caller can tell a setting not given from one given. A
// value that is no string is parsed as its JSON text, and one the parser refuses raises an Error
// rather than falling back to a default.
template <typename Value, typename Parse>
std::optional<Value> Option(const Json& argument, const char* key, Parse parse, const std::string& japanese,
                            const std::string& english)
{
    const auto found = argument.find(key);
    if (found == argument.end() || found->is_null())
        return std::nullopt;
    const std::string text = found->is_string() ? found->get<std::string>() : found->dump();
    if (const auto parsed = parse(text))
        return *parsed;
    throw Error(Say(japanese + " '" + text + "' は使えません", english + " '" + text + "' is not one to use"));
}

// Takes a JSON number only: the string "0.25" is refused. The range is not checked here, so zero
// and negative values reach the caller.
std::optional<double> Number(const Json& argument, const char* key)
{
    const auto found = argument.find(key);
    if (found == argument.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number())
        throw Error(Say(std::string("'") + key + "' が数ではありません", std::string("'") + key + "' is not a number"));
    return found->get<double>();
}

// A message of a stored file that does not belong to the session: as the
// desktop says it of its files, naming the browser's copy of the file.
[[noreturn]] void Refuse(const std::string& file, std::int64_t line, const std::string& what, const std::string& sidecar)
{
    // A line of 0 or less means no line is known, and the message leaves it out.
    const std::string where = line > 0 ? Say(std::to_string(line) + " 行目: ", "line " + std::to_string(line) + ": ") : "";
    throw Error(file + ": " + where + what
                + Say("。この記録は " + sidecar + " のセッションのものと合いません。",
                      "; the file does not match the session in " + sidecar + "."));
}

std::string Ignored(const std::string& option, const std::string& recorded, const std::string& given)
{
    return Say("記録にある " + option + " " + recorded + " で再開します（指定された " + given + " は使いません）。",
               "Resuming with the recorded " + option + " " + recorded + " (the " + given + " given is not used).");
}

// Starts or resumes the session from the texts the page stores, as
// StartSession does from the files: the session, and what the answer to the
// page says beside it.
Opened OpenFromTexts(const Json& argument)
{
    const Json planJson = argument.value("plan", Json::object());
    Opened opened;
    WebSession& web = opened.web;
    web.plan = ParsePlan(planJson.value("bytes", ""), planJson.value("name", ""));
    const std::string participant = argument.value("participant", "");
    // Checked before the ID becomes part of the three file names below.
    CheckParticipant(participant);
    const std::string& planName = web.plan.fileName;
    web.tableName = ResultsFileName(participant, planName);
    web.journalName = JournalFileName(participant, planName);
    web.sidecarName = SidecarFileName(participant, planName);

    // Read before the start and resume paths part, so a value that cannot be used is an error even
    // on a resume, where the recorded one would win.
    const std::optional<TrialOrder> order = Option<TrialOrder>(argument, "order", ParseTrialOrder, "順序", "the order");
    const std::optional<SidePolicy> sides = Option<SidePolicy>(
        argument, "comparisonSide", ParseSidePolicy, "比較刺激の側", "the comparison side");
    std::optional<std::uint64_t> seed;
    if (argument.contains("seed") && !argument["seed"].is_null()) {
        // A JSON whole number from 0 passes; -1, 1.5 and the string "7" do not.
        if (!argument["seed"].is_number_unsigned())
            throw Error(Say("シードが 0 以上の整数ではありません", "the seed is not a whole number from 0"));
        seed = argument["seed"].get<std::uint64_t>();
    }
    const std::optional<double> pitch = Number(argument, "pixelPitch");
    const std::optional<double> distance = Number(argument, "viewingDistance");

    const std::string sidecarText = argument.value("sidecar", "");
    std::string journal = argument.value("journal", "");
    OpenSession& session = web.session;
    std::vector<std::string> ignored;

    // The journal's rows, checked as they are read when the session resumes.
    std::optional<ResultsSummary> read;
    const auto readJournal = [&](const std::function<void(const ResultRow&, std::int64_t)>& onRow) {
        // The header starts with the journal's text both when the header was cut short and when it
        // is whole with no rows after it. In these cases, read stays empty, which the code below
        // takes as no ratings.
        if (journal.empty() || std::string_view(ResultsFileHeader()).starts_with(journal))
            return; // none yet, or a header cut short: no ratings
        read = ReadResultsText(journal, web.journalName, onRow);
    };

    // The stored sidecar alone decides: without one a session starts, with one it resumes.
    if (sidecarText.empty()) {
        // Read even for a new session, only to count rows: the header set at the end of this
        // branch would otherwise take the place of ratings already stored.
        readJournal([&](const ResultRow&, std::int64_t) {});
        if (read && read->rows > 0)
            throw Error(Say("ジャーナル " + web.journalName + " に評定がありますが、記録ファイル " + web.sidecarName
                                + " がありません。何も変更していません。",
                            "The journal " + web.journalName + " holds ratings but there is no sidecar "
                                + web.sidecarName + ". Nothing has been changed."));
        SessionRecord& record = session.record;
        record.participant = participant;
        record.planFile = planName;
        record.planSha256 = web.plan.sha256;
        // The seed in use is recorded whether given or drawn, so that the sequence below and the
        // sidecar rest on the same one.
        record.seed = seed.value_or(RandomSeed());
        record.order = order.value_or(TrialOrder::Blocked);
        record.sides = sides.value_or(SidePolicy::Right);
        // Uses the order, sides and seed just put in the record, so those must be set first. The
        // sequence is then recorded itself, and a resume takes it from the record instead of
        // planning it again.
        session.trials = PlanTrialSequence(web.plan, record.order, record.sides, record.seed);
        record.trials = RecordTrials(web.plan, session.trials);
        const Json screen = argument.value("screen", Json::object());
        // Without a screen from the page, the record holds 0 by 0 at scale 1.
        record.screen = {screen.value("width", 0), screen.value("height", 0), screen.value("scale", 1.0)};
        for (const auto& [value, option] : {std::pair(pitch, "pixelPitch"), std::pair(distance, "viewingDistance")}) {
            // A new session needs both lengths, so a missing one is refused like a bad one.
            // Written as not above 0, the test also catches NaN, for which each comparison is
            // false; infinity is above 0 and needs isfinite.
            if (!value || !(*value > 0) || !std::isfinite(*value))
                throw Error(Say(std::string(option) + " には正の有限の数が必要です",
                                std::string(option) + " needs a positive, finite number"));
        }
        record.pixelPitchMm = *pitch;
        record.viewingDistanceCm = *distance;
        // Optional, unlike the two lengths above: when it is not given the record holds no value.
        record.surfaceGapPx = Number(argument, "surfaceGap");
        // The page's own local time is taken when given; the module's clock is used only without
        // it.
        record.startTime = argument.contains("startTime") ? CheckedTime(argument.value("startTime", ""))
                                                          : LocalIsoTime(Now());
        // The page gets this back as the journal to store, so a header that was cut short is made
        // whole here.
        journal = ResultsFileHeader();
    } else {
        session.resumed = true;
        session.record = ParseSidecar(sidecarText, web.sidecarName);
        const SessionRecord& record = session.record;
        // Comes before the recorded trials are matched to the plan: a trial points at a plan row
        // by its index, and in an edited plan the same index could be another condition.
        if (record.planSha256 != web.plan.sha256)
            throw Error(Say("計画 " + planName + " の内容が、記録ファイル " + web.sidecarName
                                + " に記録されたものから変わっています（SHA-256 " + record.planSha256 + " → "
                                + web.plan.sha256 + "）。",
                            "The plan " + planName + " has changed since " + web.sidecarName
                                + " recorded it (SHA-256 " + record.planSha256 + " then, " + web.plan.sha256
                                + " now)."));
        if (record.participant != participant)
            throw Error(web.sidecarName + Say(" の参加者は " + record.participant + " で、" + participant
                                                  + " ではありません。",
                                              " records the participant " + record.participant + ", not "
                                                  + participant + "."));
        // Set by the ending callback when the last trial is done; a session ended early lacks it
        // and passes.
        if (record.finished)
            throw Error(Say("参加者 " + participant + " の計画 " + planName + " のセッションは終了しています。",
                            "The session of participant " + participant + " with the plan " + planName
                                + " is finished."));
        // The same test a new session's lengths must pass, made again because these come from the
        // sidecar's text.
        for (const auto& [value, key] : {std::pair(record.pixelPitchMm, "pixel-pitch-mm"),
                                         std::pair(record.viewingDistanceCm, "viewing-distance-cm")}) {
            if (!(value > 0) || !std::isfinite(value))
                throw Error(web.sidecarName + Say(": '", ": the key '") + key
                            + Say("' が正の有限の数ではありません。", "' is not a positive, finite number."));
        }
        // The trials as recorded, which the journal's rows and the next trial to show are then
        // judged against.
        session.trials = RecordedTrials(web.plan, record);
        try {
            readJournal([&](const ResultRow& row, std::int64_t line) {
                // Each row is held against the record before it is added, so a row from another
                // session stops the resume at its line and never counts as a rating.
                if (const std::optional<std::string> mismatch = JournalRowMismatch(record, row))
                    Refuse(web.journalName, line, *mismatch, web.sidecarName);
                try {
                    session.ratings.add(row, web.journalName, line);
                } catch (const ResultsError& error) {
                    // A row the ratings refuse is reported like a mismatch, with its line and the
                    // sidecar's name.
                    Refuse(web.journalName, line, error.detail(), web.sidecarName);
                }
            });
        } catch (const ResultsError& error) {
            // For faults the reader itself finds in the journal's text; those of single rows are
            // already handled above.
            throw Error(error.what());
        }
        // A torn last line (a write cut short) is no rating: it goes.
        if (read && read->tornTail) {
            session.tornTail = read->tornTail;
            // The offset is where the torn line begins: with 500 bytes and an offset of 460, the
            // first 460 stay. The next line stored then starts on a line of its own and does not
            // run on from the torn one.
            journal.resize(read->tornTail->offset);
        }
        // Shorter than the header means empty or cut within it, the cases readJournal passed over,
        // so no rating is lost by starting from a whole header.
        if (journal.size() < ResultsFileHeader().size())
            journal = ResultsFileHeader();
        // From here on the recorded settings win. A setting given now only adds a message, and
        // only when it differs; one that is absent or equal adds none.
        if (order && *order != record.order)
            ignored.push_back(Ignored("--order", std::string(TrialOrderName(record.order)),
                                      std::string(TrialOrderName(*order))));
        if (seed && *seed != record.seed)
            ignored.push_back(Ignored("--seed", std::to_string(record.seed), std::to_string(*seed)));
        if (sides && *sides != record.sides)
            ignored.push_back(Ignored("--comparison-side", std::string(SidePolicyName(record.sides)),
                                      std::string(SidePolicyName(*sides))));
        if (pitch && *pitch != record.pixelPitchMm)
            ignored.push_back(Ignored("--pixel-pitch", fmt::format("{:g} mm", record.pixelPitchMm),
                                      fmt::format("{:g} mm", *pitch)));
        if (distance && *distance != record.viewingDistanceCm)
            ignored.push_back(Ignored("--viewing-distance", fmt::format("{:g} cm", record.viewingDistanceCm),
                                      fmt::format("{:g} cm", *distance)));
    }
    // Built after the journal's rows are in the ratings, so the table starts with them;
    // RecordInMemory gives each later row to both.
    session.tableRows.emplace(session.ratings);
    session.ignored = std::move(ignored);
    opened.journal = std::move(journal);
    return opened;
}

// The session that runs: its run state, and what its events made that the
// page has not yet been given.
struct LiveSession {
    std::string tableName;
    std::string journalName;
    std::string sidecarName;
    std::vector<std::string> lines; // journal lines made since the last answer
    // Raised by the ending callback when the session finishes and cleared by StateJson once the
    // sidecar is in an answer.
    bool sidecarChanged = false;
    std::string time;               // the page's local time of the event fed now
    // The largest 64-bit value, which no step counted up from a small number will equal in
    // practice, so the first trial shown is drawn.
    std::uint64_t drawnStep = ~std::uint64_t{0};
    // Its callbacks hold a reference to this LiveSession, which therefore must stay where it is
    // while the run lives. Null until mlstim_session_open has built the run.
    std::unique_ptr<SessionRun> run;
};

std::optional<LiveSession>& Current()
{
    // Holds one session at a time for the whole module, between the page's calls.
    static std::optional<LiveSession> live;
    return live;
}

LiveSession& Live()
{
    // The second test matters when building the run threw after the LiveSession was put in place:
    // there is a session then, but no run to feed.
    if (!Current() || !Current()->run)
        throw Error(Say("セッションが開かれていません", "no session is open"));
    return *Current();
}

// The row the run made, as the page's clock stamps it (the module has no
// time zone), kept in memory for the page to store: the journal's line, the
// standing ratings and the table.
void RecordInMemory(LiveSession& live, OpenSession& session, const ResultRow& made)
{
    // A copy, as the row made is const and its time may be replaced. With no time from the page,
    // the run's own stays.
    ResultRow row = made;
    if (!live.time.empty())
        row.time = live.time;
    session.ratings.add(row, live.journalName, 0);
    session.tableRows->record(row);
    live.lines.push_back(FormatResultRow(row));
}

// These words are what the page reads in "stage", so a change here needs one there. Closed leaves
// the switch for the last return.
const char* StageName(SessionRun::Stage stage)
{
    switch (stage) {
    case SessionRun::Stage::Instruction:
        return "instruction";
    case SessionRun::Stage::Trial:
        return "trial";
    case SessionRun::Stage::Interval:
        return "interval";
    case SessionRun::Stage::Paused:
        return "paused";
    case SessionRun::Stage::Closed:
        break;
    }
    return "closed";
}

// Draws the trial on the screen, its comparison at the length its method
// shows now, for the pixel calls.
void DrawTrial(const SessionRun& run)
{
    const Trial& trial = run.session().trials[run.trialIndex()];
    const PlanRow& row = run.plan().rows[trial.condition];
    // A copy, so that putting in the length shown now leaves the plan's row as it was read.
    FieldTexts texts = row.texts;
    // While a method runs the trial, its current length takes the place of the plan's; otherwise
    // the plan's text is drawn.
    if (const TrialRun* method = run.trialRun())
        texts.compLength = std::to_string(method->compLength());
    DrawStimuli(texts, row.kind);
}

// Where the run stands, for the page to show: the stage and its step (a new
// step is a screen entered anew), what the screen says, the journal lines
// to store and, with "draw", stimuli to draw anew (mlstim_run_draw), which
// the page asks for once it has begun to store the lines.
Json StateJson(LiveSession& live, bool comparisonChanged)
{
    const SessionRun& run = *live.run;
    const OpenSession& session = run.session();
    Json state{{"stage", StageName(run.stage())}, {"step", run.step()}};
    switch (run.stage()) {
    case SessionRun::Stage::Instruction: {
        const InstructionText text = SessionInstruction(run.plan(), session);
        state["instruction"] = {{"title", text.title}, {"paragraphs", text.paragraphs}, {"start", text.start}};
        break;
    }
    case SessionRun::Stage::Trial:
    // The interval answers with the same fields as the trial, since both read the trial at the
    // run's current index. They part only at "draw" below.
    case SessionRun::Stage::Interval: {
        const Trial& trial = session.trials[run.trialIndex()];
        const PlanRow& row = run.plan().rows[trial.condition];
        state["trial"] = {{"index", run.trialIndex()},
                          {"number", trial.number},
                          {"side", SideName(trial.comparisonSide)},
                          {"method", MethodName(row.method)},
                          {"task", TaskSentence(row.method, row.settings.step)},
                          {"rowInstruction", row.instruction},
                          {"ratingButtons", row.method == Method::Rating}};
        if (const TrialRun* method = run.trialRun())
            state["trial"]["compLength"] = method->compLength();
        state["notice"] = run.shownAgain() ? ShownAgainNotice(*run.shownAgain()) : "";
        state["progress"] = {{"text", TrialProgressText(trial.number, run.trialCount())},
                             {"rated", run.ratedCount()},
                             {"count", run.trialCount()}};
        // True once for each trial step. With drawnStep 3, the first answer at step 4 asks for a
        // drawing and sets it to 4; a later answer at step 4 asks again only if the comparison
        // changed. An interval never counts as entered.
        const bool entered = run.stage() == SessionRun::Stage::Trial && live.drawnStep != run.step();
        if (entered || comparisonChanged) {
            live.drawnStep = run.step();
            state["draw"] = true;
        }
        break;
    }
    case SessionRun::Stage::Paused:
        break;
    case SessionRun::Stage::Closed:
        state["ending"] = run.ending() == SessionRun::Ending::Finished ? "finished" : "ended";
        state["rated"] = run.ratedCount();
        state["count"] = run.trialCount();
        // FirstIncomplete counts from 0 and the page shows trials from 1: index 4 is trial 5.
        state["resumeAt"] = FirstIncomplete(run.plan(), session) + 1;
        if (run.finishFailure())
            state["finishFailure"] = *run.finishFailure();
        break;
    }
    state["lines"] = live.lines;
    // The table goes whole and not as added lines, and only when a row was made since the last
    // answer.
    if (!live.lines.empty())
        state["table"] = session.tableRows->bytes();
    if (live.sidecarChanged)
        state["sidecar"] = SidecarJson(session.record);
    // Cleared only after the lines and the sidecar are in the answer, so each is handed out once.
    // The next answer does not repeat them, and a page that drops this one lacks them.
    live.lines.clear();
    live.sidecarChanged = false;
    return state;
}

std::int64_t WholeMs(double rtMs)
{
    // Rounds down: 812.9 becomes 812. Negative times, NaN and infinity become 0, which also keeps
    // them from the cast, undefined for values the integer cannot hold.
    return rtMs >= 0 && std::isfinite(rtMs) ? static_cast<std::int64_t>(std::floor(rtMs)) : 0;
}

// Feeds one event to the run at the page's local time.
template <typename Event>
const char* Feed(const char* localIsoTime, Event event)
{
    return Guarded([&] {
        LiveSession& live = Live();
        // Set before the event because RecordInMemory reads it while the event runs. A time that
        // CheckedTime refuses by throwing stops the call before the run is touched.
        live.time = CheckedTime(localIsoTime ? localIsoTime : "");
        // The event answers whether the comparison's length changed, which asks for a new drawing
        // within the same step.
        const bool changed = event(*live.run);
        return Reply(StateJson(live, changed));
    });
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_session_open(const char* json)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        // Done before the open session is dropped: if the texts are refused, the session already
        // running goes on.
        Opened opened = OpenFromTexts(argument);
        WebSession& web = opened.web;
        // Must be worked out here, as the plan is moved into the run below. The page is told, and
        // a plan with other methods still opens.
        const bool ratingsOnly = std::all_of(web.plan.rows.begin(), web.plan.rows.end(),
                                             [](const PlanRow& row) { return row.method == Method::Rating; });
        // Drops the earlier run with its unsent lines before the new session takes its place.
        Current().reset();
        LiveSession& live = Current().emplace();
        live.tableName = web.tableName;
        live.journalName = web.journalName;
        live.sidecarName = web.sidecarName;
        // The interval's length stays with the page, which reports its end by the "interval"
        // event; the run learns only whether there is one.
        const bool withInterval = argument.value("intervalMs", 0) > 0;
        // The plan and session move into the run, so from here on they are read through it and not
        // from web. The callbacks may hold live by reference because it sits in the static
        // optional and lasts until the next open.
        live.run = std::make_unique<SessionRun>(
            std::move(web.plan), std::move(web.session), withInterval,
            [&live](OpenSession& session, const ResultRow& row) { RecordInMemory(live, session, row); },
            [&live](OpenSession& session, SessionRun::Ending ending) {
                // Only a finished session is marked so. One that ends early keeps its sidecar
                // unchanged and can be resumed, while a resume of a finished one is refused in
                // OpenFromTexts.
                if (ending == SessionRun::Ending::Finished) {
                    session.record.finished = true;
                    live.sidecarChanged = true;
                }
            });
        const SessionRun& run = *live.run;
        const OpenSession& session = run.session();
        // The whole sidecar, journal and table go back, so that the page can store a full set
        // before the first event; later answers bring only what is new. The seed goes as digits,
        // since a JavaScript number is exact only up to 53 bits.
        const Json reply{{"sidecar", SidecarJson(session.record)},
                         {"journal", opened.journal},
                         {"table", session.tableRows->bytes()},
                         {"files", {{"table", live.tableName}, {"journal", live.journalName}, {"sidecar", live.sidecarName}}},
                         {"trialCount", run.trialCount()},
                         {"next", FirstIncomplete(run.plan(), session)},
                         {"resumed", session.resumed},
                         {"tornTail", session.tornTail.has_value()},
                         {"ratingsOnly", ratingsOnly},
                         {"seed", std::to_string(session.record.seed)},
                         {"ignored", session.ignored},
                         {"state", StateJson(live, false)}};
        return Reply(reply);
    });
}

extern "C" const char* mlstim_run_key(const char* key, int shift, int otherModifier, double rtMs, const char* localIsoTime)
{
    return Feed(localIsoTime, [&](SessionRun& run) {
        // Now() gives the run its time, but the row's time is then replaced by the page's in
        // RecordInMemory. FeedKey's answer tells Feed whether to draw again.
        return FeedKey(run, KeyFromName(key ? key : "", shift != 0, otherModifier != 0), WholeMs(rtMs), Now());
    });
}

extern "C" const char* mlstim_run_event(const char* event, int value, double rtMs, const char* localIsoTime)
{
    // Only "rate" uses value and rtMs. "state" does nothing to the run and simply fetches the
    // current state; a name not listed raises Error.
    const std::string name = event ? event : "";
    return Feed(localIsoTime, [&](SessionRun& run) {
        if (name == "painted")
            run.painted();
        else if (name == "interval")
            run.intervalElapsed();
        else if (name == "rate")
            run.rate(value, WholeMs(rtMs), Now());
        else if (name == "pause")
            run.pause();
        else if (name == "continue")
            run.resume();
        else if (name == "end")
            run.end();
        else if (name != "state")
            throw Error(Say("知らない出来事 '" + name + "' です", "unknown event '" + name + "'"));
        // No change of the comparison is reported for these events, so a drawing is asked for only
        // when they lead to a new trial step.
        return false;
    });
}

extern "C" const char* mlstim_run_draw(void)
{
    return Guarded([&] {
        const SessionRun& run = *Live().run;
        // Refused outside a trial, the interval included, so the page must call this while the
        // trial that asked for "draw" is still the stage.
        if (run.stage() != SessionRun::Stage::Trial)
            throw Error(Say("試行が表示されていません", "no trial is on the screen"));
        // Draws from the run as it stands now, so a length changed since the last answer is the
        // one drawn.
        DrawTrial(run);
        return Reply({{"ok", true}});
    });
}
