#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/records/journal_check.h"
#include "experiment/records/results_reader.h"
#include "experiment/run/session_files.h"
#include "serve/study.h"

// What the study's two files share (study.cpp: the folder and its
// sessions; study_requests.cpp: a browser's requests on one session). Not
// for other callers.

namespace mlstim {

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

// Raises the refusal, the message naming files without the results
// folder's path: the participant's screen needs the file's name, not where
// the researcher keeps the folder.
[[noreturn]] void Refuse(const Study& study, int status, std::string message);

// Closes the session's journal (unlocking it) and lets go of its hold.
void Close(Study::Live& live);

// "P007" -> 7; anything else -> 0: the IDs --assign-ids hands out.
std::int64_t AssignedNumber(std::string_view id);

} // namespace mlstim
