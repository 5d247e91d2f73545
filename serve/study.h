#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "experiment/design/plan.h"
#include "stimulus/error.h"

namespace mlstim {

// A request the study does not carry out, with the HTTP status that says
// why: 400 a malformed request, 404 no such plan, 409 the session is held
// by another browser or does not take the request in its state, 422 a line
// the session's checks refuse, 500 the server cannot write. Nothing was
// written; the message is for the participant's screen.
class StudyRefusal : public Error {
public:
    StudyRefusal(int status, std::string message) : Error(std::move(message)), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// One session as the researcher's page lists it.
struct SessionSummary {
    std::string participant;
    std::string plan;
    std::int64_t answered = 0; // trials with a standing rating or a presentation
    std::int64_t total = 0;
    std::string lastActivity;  // local ISO 8601
    bool finished = false;
    bool active = false;       // a browser holds it now
    std::string tableFile, journalFile, sidecarFile;
};

// What the server holds of a session, for a browser that resumes it.
struct StoredSession {
    std::optional<std::string> sidecar;
    std::optional<std::string> journal;
    bool finished = false;
    std::int64_t lines = 0; // the journal's lines after its header
};

// A study on the server: the plans it offers and the results folder where
// every session keeps the desktop's three files. A browser opens a session
// with the sidecar it made (or resumed), sends each journal line with its
// place, and finishes with the finished sidecar; the study checks each step
// with the code a desktop session resumes with, appends each line durably
// before it answers, and keeps the table up to date. One browser at a time
// holds a session: its hold lapses HoldTime after its last request.
class Study {
public:
    static constexpr std::chrono::seconds HoldTime{30};
    using Clock = std::chrono::steady_clock;

    // Reads every plan (*.csv) of plansDir, and the sessions recorded in
    // resultsDir, which must exist. A plan that does not read is left out
    // and named in skippedPlans.
    Study(const std::string& plansDir, const std::string& resultsDir);
    ~Study();
    Study(const Study&) = delete;
    Study& operator=(const Study&) = delete;

    std::vector<std::string> planNames() const;
    // The plan file's bytes, or null for a name that is no plan of the study.
    const std::string* planBytes(const std::string& name) const;
    const std::vector<std::string>& skippedPlans() const { return m_skipped; }
    const std::string& resultsDir() const { return m_resultsDir; }

    // The next participant ID of the form P001 that no session of the
    // folder has and that was never handed out, recorded on the disk
    // before it is returned.
    std::string assignParticipant();

    StoredSession stored(const std::string& participant, const std::string& plan);
    // Each returns the number of journal lines after the header the
    // server holds, or raises StudyRefusal.
    std::int64_t open(const std::string& participant, const std::string& plan, const std::string& client,
                      const std::string& sidecar);
    std::int64_t line(const std::string& participant, const std::string& plan, const std::string& client,
                      std::int64_t place, const std::string& text);
    void finish(const std::string& participant, const std::string& plan, const std::string& client,
                const std::string& sidecar);
    void release(const std::string& participant, const std::string& plan, const std::string& client);

    std::vector<SessionSummary> sessions();
    // The session files of the folder by name (table, journal, sidecar of a
    // known session), for the researcher's downloads; null for any other name.
    std::optional<std::string> sessionFile(const std::string& name);

    // Closes the sessions whose hold has lapsed (their journals are
    // closed and unlocked); the next request opens them again.
    void closeIdle(Clock::time_point now);

    struct Live;

private:
    struct PlanEntry {
        Plan plan;
        std::string bytes;
    };
    const PlanEntry& planEntry(const std::string& name) const;
    std::shared_ptr<Live> live(const std::string& participant, const std::string& plan);
    std::shared_ptr<Live> known(const std::string& participant, const std::string& plan);
    void scan();

    std::string m_plansDir;
    std::string m_resultsDir;
    std::map<std::string, PlanEntry> m_plans;
    std::vector<std::string> m_skipped;
    std::mutex m_mutex; // the map below, and the IDs handed out
    std::map<std::string, std::shared_ptr<Live>> m_sessions; // by participant, '\0', plan
    std::int64_t m_lastAssigned = 0;
};

} // namespace mlstim
