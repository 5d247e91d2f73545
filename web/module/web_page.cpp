// The page's module (mlstim.mjs, which the session page loads; it has the
// trial's and the row's calls too, web_trial.cpp and web_row.cpp): the
// parameters and the drawing by JSON, plans and participant IDs, a
// session's settings, the visual angle, and the session on texts: the page
// stores the journal, the sidecar and the table (IndexedDB) and hands them
// back on a reload; this decides, as mlstim-session does with its files,
// whether the session starts anew, goes on where it stopped or is refused,
// and makes every line and text the page stores.
#include <chrono>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "experiment/records/journal_check.h"
#include "experiment/base/local_time.h"
#include "experiment/design/participant.h"
#include "experiment/design/plan.h"
#include "experiment/run/rating_row.h"
#include "experiment/records/ratings_table.h"
#include "experiment/records/results_reader.h"
#include "experiment/run/session_files.h"
#include "experiment/design/session_settings.h"
#include "experiment/records/sidecar.h"
#include "language/language.h"
#include "stimulus/parameters.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

namespace mlstim::web {

namespace {

// The plan in the bytes, read as the desktop reads a plan file, for the
// browser: which runs the rating only, so a row of another method is refused
// at its line and column, before any session starts.
Plan ReadBrowserPlan(std::string_view bytes, const std::string& name)
{
    Plan plan = ParsePlan(bytes, name);
    for (const PlanRow& row : plan.rows) {
        if (row.method != Method::Rating) {
            const std::string method(MethodName(row.method));
            throw PlanError(plan.path, row.line, "method",
                            Say("測定法 '" + method + "' はブラウザー版では行えません（ブラウザー版は評定だけを行います。"
                                "この計画は mlstim-session で行ってください）",
                                "the method '" + method + "' does not run in the browser (the browser edition runs "
                                "ratings only: run this plan with mlstim-session)"));
        }
    }
    return plan;
}

std::int32_t KindFromJson(const Json& kind)
{
    if (kind.is_null())
        return FigureKind::InwardOnly;
    if (kind.is_number_integer())
        return kind.get<std::int32_t>();
    return KindFromText(kind.is_string() ? kind.get<std::string>() : kind.dump());
}

struct WebSession {
    Plan plan;
    OpenSession session;
    std::string tableName;
    std::string journalName;
    std::string sidecarName;
};

std::optional<WebSession>& Current()
{
    static std::optional<WebSession> session;
    return session;
}

WebSession& Open()
{
    if (!Current())
        throw Error(Say("セッションが開かれていません", "no session is open"));
    return *Current();
}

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

Json TrialsJson(const WebSession& web)
{
    Json trials = Json::array();
    for (const Trial& trial : web.session.trials) {
        const PlanRow& row = web.plan.rows[trial.condition];
        trials.push_back({{"number", trial.number},
                          {"block", trial.block},
                          {"planLine", row.line},
                          {"side", SideName(trial.comparisonSide)},
                          {"kind", FigureKindText(row.kind)},
                          {"label", row.label},
                          {"texts", TextsToJson(row.texts)}});
    }
    return trials;
}

// The answer to an event: the journal's new line, the whole table, the next
// trial.
const char* EventReply(WebSession& web, const ResultRow& row)
{
    web.session.ratings.add(row, web.journalName, 0);
    web.session.tableRows->record(row);
    return Reply({{"line", FormatResultRow(row)},
                   {"table", web.session.tableRows->bytes()},
                   {"next", FirstIncomplete(web.plan, web.session)}});
}

std::chrono::system_clock::time_point Now()
{
    return std::chrono::system_clock::now();
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_parameters(void)
{
    return Guarded([] {
        Json parameters = Json::array();
        for (const Parameter& parameter : Parameters)
            parameters.push_back({{"name", parameter.name}, {"initial", parameter.initialText}});
        Json kinds = Json::array();
        for (const FigureKindName& kind : FigureKindNames)
            kinds.push_back(kind.name);
        return Reply({{"parameters", parameters}, {"kinds", kinds}});
    });
}

extern "C" const char* mlstim_draw(const char* json)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        const FieldTexts texts = TextsFromJson(argument.value("texts", Json()));
        const std::int32_t kind = KindFromJson(argument.value("kind", Json()));
        try {
            DrawStimuli(texts, kind);
        } catch (const EConvertError& error) {
            return ReplyError(error.message());
        }
        if (!argument.value("sha256", true))
            return Reply({{"ok", true}});
        return Reply({{"ok", true}, {"sha256", TestSha256()}});
    });
}

extern "C" const char* mlstim_plan_read(const char* bytes, int length, const char* name)
{
    return Guarded([&] {
        const Plan plan =
            ReadBrowserPlan(std::string_view(bytes, length > 0 ? static_cast<std::size_t>(length) : 0), name);
        Json rows = Json::array();
        for (const PlanRow& row : plan.rows)
            rows.push_back({{"line", row.line},
                            {"label", row.label},
                            {"kind", row.kindText},
                            {"repeats", row.repeats},
                            {"texts", TextsToJson(row.texts)}});
        return Reply({{"fileName", plan.fileName},
                       {"sha256", plan.sha256},
                       {"trialCount", plan.trialCount()},
                       {"rows", rows}});
    });
}

extern "C" const char* mlstim_participant_problem(const char* id)
{
    return Guarded([&] { return ReplyText(ParticipantProblem(id ? id : "")); });
}

extern "C" const char* mlstim_session_settings(const char* json)
{
    return Guarded([&] {
        const Json given = ParseArgument(json);
        // The text of a setting given, or "" when it is not.
        const auto text = [&](const char* name) {
            const Json value = given.value(name, Json());
            return value.is_string() ? value.get<std::string>() : value.is_null() ? std::string() : value.dump();
        };
        Json settings = Json::object();
        if (const std::string order = text("order"); !order.empty())
            settings["order"] = TrialOrderName(ParseOrderSetting("order", order));
        if (const std::string side = text("comparison-side"); !side.empty())
            settings["comparison-side"] = SidePolicyName(ParseSideSetting("comparison-side", side));
        // As its digits: a JavaScript number holds only 53 bits.
        if (const std::string seed = text("seed"); !seed.empty())
            settings["seed"] = std::to_string(ParseSeedSetting("seed", seed));
        const std::string iti = text("iti");
        settings["iti"] = iti.empty() ? DefaultIntervalMs : ParseIntervalSetting("iti", iti);
        if (const std::string pitch = text("pixel-pitch"); !pitch.empty())
            settings["pixelPitch"] = ParseLengthSetting("pixel-pitch", pitch);
        if (const std::string distance = text("viewing-distance"); !distance.empty())
            settings["viewingDistance"] = ParseLengthSetting("viewing-distance", distance);
        return Reply(settings);
    });
}

extern "C" double mlstim_visual_angle(int pixels, double pixelPitch, double viewingDistance)
{
    return LengthInDegrees(pixels, pixelPitch, viewingDistance);
}

extern "C" const char* mlstim_session_open(const char* json)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        const Json planJson = argument.value("plan", Json::object());
        WebSession web;
        web.plan = ReadBrowserPlan(planJson.value("bytes", ""), planJson.value("name", ""));
        const std::string participant = argument.value("participant", "");
        CheckParticipant(participant);
        const std::string& planName = web.plan.fileName;
        web.tableName = ResultsFileName(participant, planName);
        web.journalName = JournalFileName(participant, planName);
        web.sidecarName = SidecarFileName(participant, planName);

        const std::optional<TrialOrder> order = Option<TrialOrder>(argument, "order", ParseTrialOrder, "順序", "the order");
        const std::optional<SidePolicy> sides = Option<SidePolicy>(
            argument, "comparisonSide", ParseSidePolicy, "比較刺激の側", "the comparison side");
        std::optional<std::uint64_t> seed;
        if (argument.contains("seed") && !argument["seed"].is_null()) {
            if (!argument["seed"].is_number_unsigned())
                throw Error(Say("シードが 0 以上の整数ではありません", "the seed is not a whole number from 0"));
            seed = argument["seed"].get<std::uint64_t>();
        }
        const std::optional<double> pitch = Number(argument, "pixelPitch");
        const std::optional<double> distance = Number(argument, "viewingDistance");

        const std::string sidecarText = argument.value("sidecar", "");
        std::string journal = argument.value("journal", "");
        OpenSession& session = web.session;
        Json ignored = Json::array();

        // The journal's rows, checked as they are read when the session resumes.
        std::optional<ResultsSummary> read;
        const auto readJournal = [&](const std::function<void(const ResultRow&, std::int64_t)>& onRow) {
            if (journal.empty() || std::string_view(ResultsFileHeader()).starts_with(journal))
                return; // none yet, or a header cut short: no ratings
            read = ReadResultsText(journal, web.journalName, onRow);
        };

        if (sidecarText.empty()) {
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
            record.seed = seed.value_or(RandomSeed());
            record.order = order.value_or(TrialOrder::Blocked);
            record.sides = sides.value_or(SidePolicy::Right);
            std::vector<std::int32_t> repeats;
            for (const PlanRow& row : web.plan.rows)
                repeats.push_back(row.repeats);
            session.trials = MakeTrialSequence(repeats, record.order, record.sides, record.seed);
            record.trials = RecordTrials(web.plan, session.trials);
            const Json screen = argument.value("screen", Json::object());
            record.screen = {screen.value("width", 0), screen.value("height", 0), screen.value("scale", 1.0)};
            for (const auto& [value, option] : {std::pair(pitch, "pixelPitch"), std::pair(distance, "viewingDistance")}) {
                if (!value || !(*value > 0) || !std::isfinite(*value))
                    throw Error(Say(std::string(option) + " には正の有限の数が必要です",
                                    std::string(option) + " needs a positive, finite number"));
            }
            record.pixelPitchMm = *pitch;
            record.viewingDistanceCm = *distance;
            record.surfaceGapPx = Number(argument, "surfaceGap");
            record.startTime = argument.contains("startTime") ? CheckedTime(argument.value("startTime", ""))
                                                              : LocalIsoTime(Now());
            journal = ResultsFileHeader();
        } else {
            session.resumed = true;
            session.record = ParseSidecar(sidecarText, web.sidecarName);
            const SessionRecord& record = session.record;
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
            if (record.finished)
                throw Error(Say("参加者 " + participant + " の計画 " + planName + " のセッションは終了しています。",
                                "The session of participant " + participant + " with the plan " + planName
                                    + " is finished."));
            for (const auto& [value, key] : {std::pair(record.pixelPitchMm, "pixel-pitch-mm"),
                                             std::pair(record.viewingDistanceCm, "viewing-distance-cm")}) {
                if (!(value > 0) || !std::isfinite(value))
                    throw Error(web.sidecarName + Say(": '", ": the key '") + key
                                + Say("' が正の有限の数ではありません。", "' is not a positive, finite number."));
            }
            session.trials = RecordedTrials(web.plan, record);
            try {
                readJournal([&](const ResultRow& row, std::int64_t line) {
                    if (const std::optional<std::string> mismatch = JournalRowMismatch(record, row))
                        Refuse(web.journalName, line, *mismatch, web.sidecarName);
                    try {
                        session.ratings.add(row, web.journalName, line);
                    } catch (const ResultsError& error) {
                        Refuse(web.journalName, line, error.detail(), web.sidecarName);
                    }
                });
            } catch (const ResultsError& error) {
                throw Error(error.what());
            }
            // A torn last line (a write cut short) is no rating: it goes.
            if (read && read->tornTail)
                journal.resize(read->tornTail->offset);
            if (journal.size() < ResultsFileHeader().size())
                journal = ResultsFileHeader();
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
        session.tableRows.emplace(session.ratings);
        Current() = std::move(web);
        WebSession& now = *Current();
        return Reply({{"sidecar", SidecarJson(now.session.record)},
                       {"journal", journal},
                       {"table", now.session.tableRows->bytes()},
                       {"files", {{"table", now.tableName}, {"journal", now.journalName}, {"sidecar", now.sidecarName}}},
                       {"trials", TrialsJson(now)},
                       {"next", FirstIncomplete(now.plan, now.session)},
                       {"resumed", now.session.resumed},
                       {"seed", now.session.record.seed},
                       {"ignored", ignored}});
    });
}

extern "C" const char* mlstim_session_rate(int trialIndex, int rating, double rtMs, const char* localIsoTime)
{
    return Guarded([&] {
        WebSession& web = Open();
        const std::string time = CheckedTime(localIsoTime ? localIsoTime : "");
        if (trialIndex < 0 || static_cast<std::size_t>(trialIndex) >= web.session.trials.size())
            throw Error(Say("試行の番号 " + std::to_string(trialIndex) + " は順序の外です",
                            "the trial index " + std::to_string(trialIndex) + " is outside the sequence"));
        const std::int32_t number = web.session.trials[static_cast<std::size_t>(trialIndex)].number;
        if (web.session.ratings.rating(number))
            throw Error(Say("試行 " + std::to_string(number) + " にはもう評定があります",
                            "trial " + std::to_string(number) + " already has a rating"));
        if (!(rtMs >= 0) || !std::isfinite(rtMs))
            throw Error(Say("反応時間が 0 以上の有限の数ではありません", "the response time is not a finite number from 0"));
        ResultRow row = MakeRatingRow(web.plan, web.session, static_cast<std::size_t>(trialIndex), rating,
                                      std::llround(rtMs), Now());
        row.time = time;
        return EventReply(web, row);
    });
}

extern "C" const char* mlstim_session_withdraw(const char* localIsoTime)
{
    return Guarded([&] {
        WebSession& web = Open();
        const std::string time = CheckedTime(localIsoTime ? localIsoTime : "");
        // The rating of the trial before the first unrated one: the trial
        // just rated, as the desktop withdraws in the interval or on the next
        // trial.
        const std::size_t next = FirstIncomplete(web.plan, web.session);
        const ResultRow* standing = next > 0 ? web.session.ratings.rating(web.session.trials[next - 1].number) : nullptr;
        if (!standing)
            throw Error(Say("取り消す評定がありません", "there is no rating to withdraw"));
        ResultRow row = MakeWithdrawalRow(*standing, Now());
        row.time = time;
        return EventReply(web, row);
    });
}

extern "C" const char* mlstim_session_finish(void)
{
    return Guarded([&] {
        WebSession& web = Open();
        if (FirstIncomplete(web.plan, web.session) < web.session.trials.size())
            throw Error(Say("まだ評定されていない試行があります", "some trials have no rating yet"));
        web.session.record.finished = true;
        return Reply({{"sidecar", SidecarJson(web.session.record)}});
    });
}
