/*
 * Keeps the study's plans and its sessions in memory, with the results folder as the lasting
 * record. Construction parses the plans, reads the last ID handed out and scans the sidecars, so a
 * restarted server knows the sessions it had. Sessions are shared Live objects in one map: m_mutex
 * guards the map and the ID counter, and each Live has its own mutex for its state. No code here
 * waits for a Live's mutex while holding m_mutex; sessions and closeIdle copy the pointers first,
 * and code added here must keep to that order.
 */
#include "serve/study.h"
#include "serve/live_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "experiment/base/local_time.h"
#include "experiment/design/participant.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "experiment/run/session_files.h"
#include "files/file_write.h"
#include "files/read_file.h"
#include "language/language.h"

namespace mlstim {

namespace {

// The file that keeps the last participant ID handed out (--assign-ids).
constexpr std::string_view AssignedIdsFile = ".mlstim-serve-ids";

// The NUL between the parts keeps pairs apart: without it, "a" with "bc.csv" and "ab" with "c.csv"
// would give the same key.
std::string Key(const std::string& participant, const std::string& plan)
{
    return participant + '\0' + plan;
}

// The time a file was last written, or now when it cannot be told.
std::string ModifiedTime(const std::string& path)
{
    // lstat reports on a link itself, not on its target. The time is taken in whole seconds.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return LocalIsoTime(std::chrono::system_clock::now());
    return LocalIsoTime(std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec));
}

} // namespace

// Accepts a capital P and 3 to 9 digits, so the number is at most 999999999 and cannot overflow.
// "P012" goes through 0, 1 and 12; "P12" is too short and gives 0. Callers can take 0 as "no
// number", since the first ID handed out follows it.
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

void Refuse(const Study& study, int status, std::string message)
{
    const std::string folder = study.resultsDir() + "/";
    // The search resumes at the same position because erasing moves the rest of the text there.
    // With the folder "results", "cannot read results/a.json" becomes "cannot read a.json". The
    // search text holds at least the slash, so each round shortens the message and the loop ends.
    for (std::size_t at = message.find(folder); at != std::string::npos; at = message.find(folder, at))
        message.erase(at, folder.size());
    throw StudyRefusal(status, message);
}

// The caller holds live.mutex. Only the open session, its check and its reader go; the counts and
// names stay, so the session can still be listed.
void Close(Study::Live& live)
{
    live.check.reset();
    live.reader.reset();
    live.open.reset();
    live.held = false;
}

using Live = Study::Live;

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
        // The type is that of the entry itself, so a link to a plan is not taken, nor is a hidden
        // file.
        if (entry.symlink_status().type() == std::filesystem::file_type::regular && name.size() > 4
            && name.ends_with(".csv") && name[0] != '.')
            names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::string path = plansDir + "/" + name;
        // A plan that cannot be read or parsed is set aside with its message, so one bad file does
        // not keep the others from being served.
        try {
            std::string bytes = ReadWholeFile(path);
            // The plan must be parsed before the bytes are moved into the entry. The bytes are
            // kept beside it because planBytes gives out the file's content as read.
            Plan plan = ParsePlan(bytes, path);
            m_plans.emplace(name, PlanEntry{std::move(plan), std::move(bytes)});
        } catch (const Error& error) {
            m_skipped.push_back(error.message());
        }
    }
    // Only the first line counts, and a file without a newline is taken whole. This must come
    // before scan, which can only raise the number.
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

// Returns null for an unknown name, where planEntry refuses with 404. The pointer is to the
// study's own copy.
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

// Finds the session's entry or makes it; making one writes nothing to the disk. The ID is checked
// first because it becomes part of file names. The reference into the map is used only under the
// lock, and the caller gets its own shared pointer. Reading or changing the session's state then
// needs the Live's own mutex.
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
    // Runs from the constructor, before another thread can use the study, so it changes sessions
    // without taking their mutexes. It must not hold m_mutex, because live locks it.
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
        // The file must bear the name its own record leads to. A renamed copy of a sidecar would
        // otherwise reach the same session again and add its answers twice. The ID is checked here
        // too, since live would refuse a bad one and that refusal would end the scan.
        if (SidecarFileName(record.participant, record.planFile) != name || !ParticipantProblem(record.participant).empty())
            continue;
        const std::shared_ptr<Live> live = this->live(record.participant, record.planFile);
        live->recorded = true;
        live->finished = record.finished;
        live->total = static_cast<std::int64_t>(record.trials.size());
        live->lastActivity = ModifiedTime(live->journalPath);
        // Takes the higher of the ID file and the sidecars, so a lost or outdated ID file does not
        // lead to an ID already in use: with P007 in the file and a sidecar for P010, the next is
        // P011.
        m_lastAssigned = std::max(m_lastAssigned, AssignedNumber(record.participant));
        try {
            EffectiveRatings ratings;
            ReadResults(live->journalPath, [&](const ResultRow& row, std::int64_t line) { ratings.add(row, name, line); });
            // Counts trial numbers from 1, not journal rows, so a trial with several rows counts
            // once; one that was presented without a rating counts too. If the journal fails to
            // read, this loop is not reached and the session is listed with 0 answered.
            for (std::int32_t number = 1; number <= live->total; ++number)
                if (ratings.rating(number) || ratings.presented(number))
                    ++live->answered;
        } catch (const Error&) {
            // A journal that does not read is the desktop's resume to refuse.
        }
    }
}

// The lock is held across the write, so two requests cannot get the same ID. The file is written
// before the counter moves and before the ID is returned: a failed write hands out nothing, and a
// crash just after it skips a number instead of repeating one.
std::string Study::assignParticipant()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t next = m_lastAssigned + 1;
    char id[32];
    // At least three digits, more when needed: 7 gives "P007", 1000 gives "P1000".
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

// Unlike live, this makes no entry and returns null for a session the map does not hold.
std::shared_ptr<Live> Study::known(const std::string& participant, const std::string& plan)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(Key(participant, plan));
    return found == m_sessions.end() ? nullptr : found->second;
}

std::vector<SessionSummary> Study::sessions()
{
    // The pointers are copied so that m_mutex is free again before the sessions are locked one by
    // one. A request busy with one journal then delays this list but not requests for other
    // sessions.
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
        // The values are given by position and must follow the order of SessionSummary's fields. A
        // session counts as active only while its browser was last seen less than HoldTime ago,
        // even if closeIdle has not yet closed it.
        summaries.push_back(SessionSummary{
            live->participant, live->plan, live->answered, live->total, live->lastActivity, live->finished,
            live->held && now - live->lastSeen < HoldTime, ResultsFileName(live->participant, live->plan),
            JournalFileName(live->participant, live->plan), SidecarFileName(live->participant, live->plan)});
    }
    return summaries;
}

std::optional<std::string> Study::sessionFile(const std::string& name)
{
    // The name is joined to the folder only after it equals one of a recorded session's three file
    // names, so a name such as "../x" never becomes a path. An unknown name gives nullopt.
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
        // A journal is closed when its hold was given up or when its browser has been silent for
        // HoldTime, the same limit sessions uses.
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
