#include "serve/study.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "experiment/base/local_time.h"
#include "experiment/design/participant.h"
#include "experiment/records/journal_check.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "experiment/run/method_run.h"
#include "experiment/run/session_files.h"
#include "files/file_write.h"
#include "files/read_file.h"
#include "language/language.h"

namespace mlstim {

namespace {

// The file that keeps the last participant ID handed out (--assign-ids).
constexpr std::string_view AssignedIdsFile = ".mlstim-serve-ids";

std::string Key(const std::string& participant, const std::string& plan)
{
    return participant + '\0' + plan;
}

// The time a file was last written, or now when it cannot be told.
std::string ModifiedTime(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return LocalIsoTime(std::chrono::system_clock::now());
    return LocalIsoTime(std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec));
}

// "P007" -> 7; anything else -> 0.
std::int64_t AssignedNumber(std::string_view id)
{
    if (id.size() < 4 || id.size() > 10 || id[0] != 'P')
        return 0;
    std::int64_t number = 0;
    for (const char c : id.substr(1)) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

} // namespace

struct Study::Live {
    std::mutex mutex;
    std::string participant;
    std::string plan;
    std::string sidecarPath;
    std::string journalPath;
    // While a browser holds the session: the desktop's open session (its
    // journal locked and open for appending), the check of its journal so
    // far, and a reader for the next line.
    std::unique_ptr<OpenSession> open;
    std::optional<JournalCheck> check;
    std::unique_ptr<ResultLineReader> reader;
    std::vector<std::string> lines; // the journal's lines after its header, as stored
    std::string client;
    bool held = false;
    Clock::time_point lastSeen{};
    // For the researcher's page.
    bool recorded = false; // a sidecar is on the disk
    bool finished = false;
    std::int64_t answered = 0;
    std::int64_t total = 0;
    std::string lastActivity;
};

namespace {

using Live = Study::Live;

[[noreturn]] void Refuse(const Study& study, int status, std::string message)
{
    // The participant's screen needs the file's name, not where the
    // researcher keeps the folder.
    const std::string folder = study.resultsDir() + "/";
    for (std::size_t at = message.find(folder); at != std::string::npos; at = message.find(folder, at))
        message.erase(at, folder.size());
    throw StudyRefusal(status, message);
}

std::int64_t Answered(const OpenSession& session)
{
    std::int64_t answered = 0;
    const std::int32_t count = static_cast<std::int32_t>(session.record.trials.size());
    for (std::int32_t number = 1; number <= count; ++number)
        if (session.ratings.rating(number) || session.ratings.presented(number))
            ++answered;
    return answered;
}

// The session's holder is another browser whose hold has not lapsed.
bool HeldByAnother(const Live& live, const std::string& client, Study::Clock::time_point now)
{
    return live.held && live.client != client && now - live.lastSeen < Study::HoldTime;
}

std::string InUseMessage(const Live& live)
{
    return Say("参加者 " + live.participant + " の計画 " + live.plan
                   + " のセッションは、別のブラウザーで実行中です。何も変更していません。そちらを先に閉じてください。",
               "The session of participant " + live.participant + " with the plan " + live.plan
                   + " is running in another browser. Nothing was changed. Close that one first.");
}

} // namespace

Study::Study(const std::string& plansDir, const std::string& resultsDir)
    : m_plansDir(plansDir), m_resultsDir(resultsDir)
{
    std::vector<std::string> names;
    std::error_code unreadable;
    std::filesystem::directory_iterator plans(plansDir, unreadable);
    if (unreadable)
        throw Error(Say("計画のフォルダー " + plansDir + " を読めません: ", "cannot read the plans folder " + plansDir + ": ")
                    + unreadable.message());
    for (const auto& entry : plans) {
        const std::string name = entry.path().filename().string();
        if (entry.symlink_status().type() == std::filesystem::file_type::regular && name.size() > 4
            && name.ends_with(".csv") && name[0] != '.')
            names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::string path = plansDir + "/" + name;
        try {
            std::string bytes = ReadWholeFile(path);
            Plan plan = ParsePlan(bytes, path);
            m_plans.emplace(name, PlanEntry{std::move(plan), std::move(bytes)});
        } catch (const Error& error) {
            m_skipped.push_back(error.message());
        }
    }
    if (const auto last = ReadWholeFileIfAny(m_resultsDir + "/" + std::string(AssignedIdsFile)))
        m_lastAssigned = AssignedNumber(std::string_view(*last).substr(0, last->find('\n')));
    scan();
}

Study::~Study() = default;

std::vector<std::string> Study::planNames() const
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : m_plans)
        names.push_back(name);
    return names;
}

const std::string* Study::planBytes(const std::string& name) const
{
    const auto found = m_plans.find(name);
    return found == m_plans.end() ? nullptr : &found->second.bytes;
}

const Study::PlanEntry& Study::planEntry(const std::string& name) const
{
    const auto found = m_plans.find(name);
    if (found == m_plans.end())
        Refuse(*this, 404, Say("この研究に計画 " + name + " はありません。", "The study has no plan " + name + "."));
    return found->second;
}

std::shared_ptr<Live> Study::live(const std::string& participant, const std::string& plan)
{
    if (const std::string problem = ParticipantProblem(participant); !problem.empty())
        Refuse(*this, 400, problem);
    std::lock_guard lock(m_mutex);
    std::shared_ptr<Live>& live = m_sessions[Key(participant, plan)];
    if (!live) {
        live = std::make_shared<Live>();
        live->participant = participant;
        live->plan = plan;
        live->sidecarPath = m_resultsDir + "/" + SidecarFileName(participant, plan);
        live->journalPath = m_resultsDir + "/" + JournalFileName(participant, plan);
    }
    return live;
}

// Every session the folder records (a sidecar named for its participant
// and plan), with what its journal holds so far.
void Study::scan()
{
    std::error_code unreadable;
    std::filesystem::directory_iterator files(m_resultsDir, unreadable);
    if (unreadable)
        throw Error(Say("結果のフォルダー " + m_resultsDir + " を読めません: ", "cannot read the results folder " + m_resultsDir + ": ")
                    + unreadable.message());
    for (const auto& entry : files) {
        const std::string name = entry.path().filename().string();
        if (entry.symlink_status().type() != std::filesystem::file_type::regular || !name.ends_with(".json")
            || name[0] == '.')
            continue;
        SessionRecord record;
        try {
            record = ParseSidecar(ReadWholeFile(m_resultsDir + "/" + name), name);
        } catch (const Error&) {
            continue;
        }
        if (SidecarFileName(record.participant, record.planFile) != name || !ParticipantProblem(record.participant).empty())
            continue;
        const std::shared_ptr<Live> live = this->live(record.participant, record.planFile);
        live->recorded = true;
        live->finished = record.finished;
        live->total = static_cast<std::int64_t>(record.trials.size());
        live->lastActivity = ModifiedTime(live->journalPath);
        m_lastAssigned = std::max(m_lastAssigned, AssignedNumber(record.participant));
        try {
            EffectiveRatings ratings;
            ReadResults(live->journalPath, [&](const ResultRow& row, std::int64_t line) { ratings.add(row, name, line); });
            for (std::int32_t number = 1; number <= live->total; ++number)
                if (ratings.rating(number) || ratings.presented(number))
                    ++live->answered;
        } catch (const Error&) {
            // A journal that does not read is the desktop's resume to refuse.
        }
    }
}

std::string Study::assignParticipant()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t next = m_lastAssigned + 1;
    char id[32];
    std::snprintf(id, sizeof id, "P%03lld", static_cast<long long>(next));
    try {
        const std::string text = std::string(id) + "\n";
        WriteFileSafely(m_resultsDir + "/" + std::string(AssignedIdsFile),
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const Error& error) {
        Refuse(*this, 500, error.message());
    }
    m_lastAssigned = next;
    return id;
}

std::shared_ptr<Live> Study::known(const std::string& participant, const std::string& plan)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(Key(participant, plan));
    return found == m_sessions.end() ? nullptr : found->second;
}

StoredSession Study::stored(const std::string& participant, const std::string& plan)
{
    planEntry(plan);
    if (const std::string problem = ParticipantProblem(participant); !problem.empty())
        Refuse(*this, 400, problem);
    // A session the server has never seen has nothing stored: asking keeps
    // nothing in memory.
    const std::shared_ptr<Live> live = known(participant, plan);
    if (!live)
        return {};
    std::lock_guard lock(live->mutex);
    StoredSession stored;
    try {
        stored.sidecar = ReadWholeFileIfAny(live->sidecarPath);
        stored.journal = ReadWholeFileIfAny(live->journalPath);
    } catch (const Error& error) {
        Refuse(*this, 500, error.message());
    }
    stored.finished = live->finished;
    if (stored.journal) {
        const auto breaks = std::count(stored.journal->begin(), stored.journal->end(), '\n');
        stored.lines = std::max<std::int64_t>(0, breaks - 1);
    }
    return stored;
}

namespace {

// Opens the recorded session as the desktop resumes it, when no browser
// has it open: its journal is checked against its sidecar and the plan,
// locked, and read again for the lines it holds.
void EnsureOpen(const Study& study, Live& live, const Plan& plan)
{
    if (live.open)
        return;
    SessionRequest request;
    request.participant = live.participant;
    request.outputDir = study.resultsDir();
    std::unique_ptr<OpenSession> session;
    std::string journal;
    try {
        session = std::make_unique<OpenSession>(StartSession(plan, request));
        journal = ReadWholeFile(session->journalPath);
    } catch (const SessionRefused& refused) {
        Refuse(study, 409, refused.message());
    } catch (const Error& error) {
        Refuse(study, 500, error.message());
    }
    std::vector<std::string> lines;
    std::size_t start = journal.find('\n');
    while (start != std::string::npos && start + 1 < journal.size()) {
        const std::size_t end = journal.find('\n', start + 1);
        lines.push_back(journal.substr(start + 1, end - start));
        start = end;
    }
    const std::string name = FileNameOf(session->journalPath);
    live.reader = std::make_unique<ResultLineReader>(name);
    live.check.emplace(session->record);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text(lines[i].data(), lines[i].size() - 2);
        (void)live.check->row(live.reader->read(text, static_cast<std::int64_t>(i) + 2));
    }
    live.lines = std::move(lines);
    live.total = static_cast<std::int64_t>(session->record.trials.size());
    live.answered = Answered(*session);
    live.recorded = true;
    live.open = std::move(session);
}

void Close(Live& live)
{
    live.check.reset();
    live.reader.reset();
    live.open.reset();
    live.held = false;
}

// The request's browser takes (or keeps) the hold of the session.
void CheckClient(const Study& study, const std::string& client)
{
    if (client.empty() || client.size() > 100)
        Refuse(study, 400, Say("ブラウザーの識別子がありません。", "The browser's identifier is missing."));
}

void Hold(const Study& study, Live& live, const std::string& client, Study::Clock::time_point now)
{
    if (HeldByAnother(live, client, now))
        Refuse(study, 409, InUseMessage(live));
    live.client = client;
    live.held = true;
    live.lastSeen = now;
}

} // namespace

std::int64_t Study::open(const std::string& participant, const std::string& plan, const std::string& client,
                         const std::string& sidecar)
{
    CheckClient(*this, client);
    const PlanEntry& entry = planEntry(plan);
    const std::shared_ptr<Live> live = this->live(participant, plan);
    std::lock_guard lock(live->mutex);
    const Clock::time_point now = Clock::now();
    if (HeldByAnother(*live, client, now))
        Refuse(*this, 409, InUseMessage(*live));

    const std::string name = SidecarFileName(participant, plan);
    SessionRecord record;
    try {
        record = ParseSidecar(sidecar, name);
    } catch (const Error& error) {
        Refuse(*this, 400, error.message());
    }
    if (SidecarJson(record) != sidecar || record.participant != participant || record.planFile != plan || record.finished)
        Refuse(*this, 400,
               Say(name + " は、参加者 " + participant + " の計画 " + plan + " の始まったセッションの記録ではありません。",
                   name + " is not the record of a started session of participant " + participant + " with the plan "
                       + plan + "."));
    std::optional<std::string> onDisk;
    try {
        onDisk = ReadWholeFileIfAny(live->sidecarPath);
    } catch (const Error& error) {
        Refuse(*this, 500, error.message());
    }
    if (onDisk && *onDisk != sidecar) {
        if (live->finished)
            Refuse(*this, 409,
                   Say(SessionDescription(participant, entry.plan) + "は終了しています。" + NothingChanged(),
                       "The " + SessionDescription(participant, entry.plan) + " is finished. " + NothingChanged()));
        Refuse(*this, 409,
               Say("サーバーには、" + SessionDescription(participant, entry.plan)
                       + "の別の記録があります。" + NothingChanged() + "ページを開き直すと、その続きから再開します。",
                   "The server holds another record of the " + SessionDescription(participant, entry.plan) + ". "
                       + NothingChanged() + " Open the page again to resume it."));
    }
    if (!onDisk) {
        // A new session on the server: the record must be of this plan,
        // its sequence of the plan's lines.
        try {
            if (record.planSha256 != entry.plan.sha256)
                throw SessionRefused(Say(name + " の計画は、この研究の " + plan + " と内容が違います。" + NothingChanged(),
                                         "The plan of " + name + " differs from the study's " + plan + ". "
                                             + NothingChanged()));
            (void)RecordedTrials(entry.plan, record);
            WriteSidecar(live->sidecarPath, record);
            // An ID of the form --assign-ids hands out, come with the link,
            // is never handed out again.
            std::lock_guard ids(m_mutex);
            m_lastAssigned = std::max(m_lastAssigned, AssignedNumber(participant));
        } catch (const SessionRefused& refused) {
            Refuse(*this, 409, refused.message());
        } catch (const Error& error) {
            Refuse(*this, 500, error.message());
        }
        live->lastActivity = LocalIsoTime(std::chrono::system_clock::now());
    }
    EnsureOpen(*this, *live, entry.plan);
    Hold(*this, *live, client, now);
    return static_cast<std::int64_t>(live->lines.size());
}

std::int64_t Study::line(const std::string& participant, const std::string& plan, const std::string& client,
                         std::int64_t place, const std::string& text)
{
    CheckClient(*this, client);
    const PlanEntry& entry = planEntry(plan);
    const std::shared_ptr<Live> live = this->live(participant, plan);
    std::lock_guard lock(live->mutex);
    const Clock::time_point now = Clock::now();
    if (HeldByAnother(*live, client, now))
        Refuse(*this, 409, InUseMessage(*live));
    if (!live->open && !live->recorded)
        Refuse(*this, 409, Say("セッションがまだサーバーにありません。", "The session is not on the server yet."));
    if (live->finished)
        Refuse(*this, 409,
               Say(SessionDescription(participant, entry.plan) + "は終了しています。" + NothingChanged(),
                   "The " + SessionDescription(participant, entry.plan) + " is finished. " + NothingChanged()));
    EnsureOpen(*this, *live, entry.plan);
    Hold(*this, *live, client, now);

    const auto stored = static_cast<std::int64_t>(live->lines.size());
    const std::string name = FileNameOf(live->journalPath);
    // No session has this many lines; a larger place is no place.
    constexpr std::int64_t MaxPlace = std::int64_t{1} << 40;
    const auto lineSay = [&](const std::string& what) {
        const std::string line = place < 1 || place > MaxPlace ? "?" : std::to_string(place + 1);
        return name + Say(": " + line + " 行目: ", ": line " + line + ": ") + what;
    };
    if (place < 1 || place > MaxPlace)
        Refuse(*this, 400, lineSay(Say("行の位置がありません", "the line's place is missing")));
    if (place <= stored) {
        if (live->lines[static_cast<std::size_t>(place - 1)] == text)
            return stored;
        Refuse(*this, 409, lineSay(Say("サーバーにはこの位置に別の行があります", "the server holds another line at this place")));
    }
    if (place > stored + 1)
        Refuse(*this, 409,
               lineSay(Say("サーバーにある行は " + std::to_string(stored) + " 行です。先にその次の行を送ってください",
                           "the server holds " + std::to_string(stored) + " lines: send the next one first")));
    if (text.size() < 2 || !text.ends_with("\r\n") || text.find_first_of("\r\n") != text.size() - 2)
        Refuse(*this, 422, lineSay(Say("1行の記録ではありません", "not one line of the journal")));

    OpenSession& session = *live->open;
    JournalCheck check(*live->check);
    EffectiveRatings ratings = session.ratings;
    const ResultRow* row = nullptr; // the reader's, until its next line
    try {
        row = &live->reader->read(std::string_view(text).substr(0, text.size() - 2), place + 1);
        if (FormatResultRow(*row) != text)
            Refuse(*this, 422, lineSay(Say("セッションが書く形の行ではありません", "not a line as the session writes it")));
        if (const std::optional<std::string> mismatch = check.row(*row))
            Refuse(*this, 422, lineSay(*mismatch));
        ratings.add(*row, name, place + 1);
    } catch (const ResultsError& error) {
        Refuse(*this, 422, error.message());
    }
    try {
        RecordRow(session, *row);
    } catch (const Error& error) {
        // The journal could not take the line: the session is closed, so
        // that the next request opens it again as a resumed session, which
        // cuts off whatever part of the line reached the file.
        Close(*live);
        Refuse(*this, 500, error.message());
    }
    // The table is up to date before the browser hears the line is stored.
    // One that cannot be written does not refuse the line, which the
    // journal holds: the next start writes the table from it.
    try {
        SettleTable(session);
    } catch (const Error& error) {
        std::cerr << "mlstim-serve: " << Say("警告: ", "warning: ") << error.message() << '\n';
    }
    live->check.emplace(check);
    live->lines.push_back(text);
    live->answered = Answered(session);
    live->lastActivity = LocalIsoTime(std::chrono::system_clock::now());
    return stored + 1;
}

void Study::finish(const std::string& participant, const std::string& plan, const std::string& client,
                   const std::string& sidecar)
{
    CheckClient(*this, client);
    const PlanEntry& entry = planEntry(plan);
    const std::shared_ptr<Live> live = this->live(participant, plan);
    std::lock_guard lock(live->mutex);
    const Clock::time_point now = Clock::now();
    if (live->finished) {
        // Sent again: the same record is acknowledged.
        std::optional<std::string> onDisk;
        try {
            onDisk = ReadWholeFileIfAny(live->sidecarPath);
        } catch (const Error& error) {
            Refuse(*this, 500, error.message());
        }
        if (onDisk == sidecar)
            return;
        Refuse(*this, 409,
               Say(SessionDescription(participant, entry.plan) + "は終了しています。" + NothingChanged(),
                   "The " + SessionDescription(participant, entry.plan) + " is finished. " + NothingChanged()));
    }
    if (HeldByAnother(*live, client, now))
        Refuse(*this, 409, InUseMessage(*live));
    if (!live->recorded)
        Refuse(*this, 409, Say("セッションがまだサーバーにありません。", "The session is not on the server yet."));
    EnsureOpen(*this, *live, entry.plan);
    Hold(*this, *live, client, now);

    OpenSession& session = *live->open;
    const std::string name = FileNameOf(session.sidecarPath);
    SessionRecord record;
    try {
        record = ParseSidecar(sidecar, name);
    } catch (const Error& error) {
        Refuse(*this, 400, error.message());
    }
    SessionRecord unfinished = record;
    unfinished.finished = false;
    if (!record.finished || SidecarJson(record) != sidecar || unfinished != session.record)
        Refuse(*this, 400,
               Say(name + " は、このセッションの終了の記録ではありません。", name + " is not the record of this session finished."));
    try {
        if (FirstIncomplete(entry.plan, session) != session.trials.size())
            Refuse(*this, 409,
                   Say("まだ終わっていない試行があります。サーバーには " + std::to_string(live->lines.size())
                           + " 行が届いています。",
                       "Some trials are not done yet. The server has received " + std::to_string(live->lines.size())
                           + " lines."));
        FinishSession(session);
    } catch (const StudyRefusal&) {
        throw;
    } catch (const ReplayError& error) {
        Refuse(*this, 422, error.message());
    } catch (const SidecarWriteError& error) {
        Refuse(*this, 500, error.message());
    } catch (const Error& error) {
        // The table could not be written: the journal has every line, and
        // the next start writes the table from it.
        std::cerr << "mlstim-serve: " << Say("警告: ", "warning: ") << error.message() << '\n';
    }
    live->finished = true;
    live->lastActivity = LocalIsoTime(std::chrono::system_clock::now());
    Close(*live);
}

void Study::release(const std::string& participant, const std::string& plan, const std::string& client)
{
    const std::shared_ptr<Live> live = known(participant, plan);
    if (!live)
        return;
    std::lock_guard lock(live->mutex);
    if (live->client == client)
        live->held = false;
}

std::vector<SessionSummary> Study::sessions()
{
    std::vector<std::shared_ptr<Live>> lives;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, live] : m_sessions)
            lives.push_back(live);
    }
    const Clock::time_point now = Clock::now();
    std::vector<SessionSummary> summaries;
    for (const std::shared_ptr<Live>& live : lives) {
        std::lock_guard lock(live->mutex);
        if (!live->recorded)
            continue;
        summaries.push_back(SessionSummary{
            live->participant, live->plan, live->answered, live->total, live->lastActivity, live->finished,
            live->held && now - live->lastSeen < HoldTime, ResultsFileName(live->participant, live->plan),
            JournalFileName(live->participant, live->plan), SidecarFileName(live->participant, live->plan)});
    }
    return summaries;
}

std::optional<std::string> Study::sessionFile(const std::string& name)
{
    for (const SessionSummary& session : sessions()) {
        if (name == session.tableFile || name == session.journalFile || name == session.sidecarFile) {
            try {
                return ReadWholeFileIfAny(m_resultsDir + "/" + name);
            } catch (const Error& error) {
                Refuse(*this, 500, error.message());
            }
        }
    }
    return std::nullopt;
}

void Study::closeIdle(Clock::time_point now)
{
    std::vector<std::shared_ptr<Live>> lives;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, live] : m_sessions)
            lives.push_back(live);
    }
    for (const std::shared_ptr<Live>& live : lives) {
        std::lock_guard lock(live->mutex);
        if (live->open && (!live->held || now - live->lastSeen >= HoldTime))
            Close(*live);
    }
    // Requests refused before anything was written leave entries of
    // sessions that do not exist: they go.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sessions, [](const auto& entry) {
        const std::unique_lock held(entry.second->mutex, std::try_to_lock);
        return held.owns_lock() && !entry.second->recorded && !entry.second->open && entry.second.use_count() == 1;
    });
}

} // namespace mlstim
