#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "experiment/run/session_files.h"

namespace mlstim {

// What StartSession's two ways share: a new session's (session_files.cpp)
// and a recorded one's resumed (session_resume.cpp). Not for other callers.

// How StartSession found the session's files, under the journal's lock: a
// results file of the layout before the journal standing in for it, whether
// there is a journal, and how much of the header it holds when it holds no
// more than (a first part of) it.
struct FoundFiles {
    bool earlierLayout = false;
    bool hasJournal = false;
    std::optional<std::uint64_t> headerPart;
};

// Resumes the recorded session (its sidecar exists): checks the sidecar and
// the journal against the plan and each other, refuses a finished session,
// and leaves the session at its first incomplete trial with its table
// written (StartSession says what is done).
void ResumeSession(const Plan& plan, const SessionRequest& request, OpenSession& session, const FoundFiles& found);

// Makes the locked results file hold exactly its header again, when a crash
// while it was made left it with part of it: the torn part is kept aside,
// as any torn line.
std::optional<CsvTail> CompleteHeader(ResultsLog& log, std::uint64_t headerPart);

// The refusal of a journal that another session holds.
SessionRefused JournalInUse(const OpenSession& session, const std::string& what);

// A new journal, made with O_EXCL: a journal that another session made a
// moment ago is that session's; a link or anything else that appeared at
// the name is said to be what it is.
ResultsLog CreateJournal(const OpenSession& session, const std::string& what);

// The results file of the layout before the journal becomes the journal.
void AdoptEarlierLayout(OpenSession& session, bool earlierLayout);

// The table is written from here on by its own thread; the first write
// (WriteTableNow) brings it up to date with the journal.
void StartTable(OpenSession& session);

// Writes the table from the standing ratings now, waiting for it: a start
// brings it up to date with the journal. A table that cannot be written
// does not stop the session, whose journal holds every rating: the message
// says so.
void WriteTableNow(OpenSession& session);

} // namespace mlstim
