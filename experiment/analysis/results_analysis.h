#pragma once

#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The files of one session that a results path names. A session keeps its
// ratings table PARTICIPANT.PLAN.csv (one standing rating per trial), the
// append-only journal PARTICIPANT.PLAN.journal.csv beside it (every rating
// and withdrawal as it happened) and the sidecar PARTICIPANT.PLAN.json. The
// journal is what the analysis reads: the table may lag one rating behind
// it after a crash. A results file without a journal beside it (as sessions
// wrote before they kept one: ratings and withdrawals in one file) is read
// as it is.
struct SessionPaths {
    std::string rows;    // the file to read: the journal where there is one
    std::string sidecar; // where the sidecar belongs
};
SessionPaths SessionPathsOf(const std::string& path);

// Adds one session's ratings to the tally, streaming, by the trial rule
// (experiment/trial_rule.h): a withdrawal takes the rating it cancels off
// again; a second rating of a trial whose rating stands, or a withdrawal of
// a trial with none standing, is a fault of the file. The path may name the
// table or the journal: the journal is read (SessionPathsOf). The sidecar,
// when present, gives the session's pixel pitch and viewing distance and
// whether it finished; a session without one has no mm or degrees of its
// own. The rows are checked against the sidecar as a resumed session checks
// them (JournalCheck): a row of another participant, plan or seed, a trial
// outside the recorded sequence or shown otherwise than it records, and a
// sidecar that says finished while a trial has no rating are faults, and so
// is a sidecar that does not read or that records another participant or
// plan than its name gives. A torn last line, a missing sidecar and an
// unfinished session are not faults: each adds a warning naming the file.
// A file that is a jsPsych export (experiment/records/jspsych_export.h),
// known by its content whatever its name, gives the rows its mlstim trials
// carry, read as these are; it is no session's table and has no sidecar,
// whatever file bears the sidecar's name beside it (the JSON export of the
// same study, say), so it is read as a session without one.
// Raises ResultsError (file and line) for any fault.
void TallyResultsFile(const std::string& path, RatingTally& tally, std::vector<std::string>& warnings);
// The same for a session whose files were found before.
void TallyResultsFile(const SessionPaths& paths, RatingTally& tally, std::vector<std::string>& warnings);

// What becomes of a session whose files have a fault: the analysis is
// refused (the default), or the session is left out, counted in nothing,
// and named among the warnings with its fault.
enum class FaultySessions { Refused, LeftOut };

// TallyResultsFile for each session (as AnalysisInputs has them), the
// files read on every core: the tally, its sessions and the warnings are as
// reading them one by one in order gives. Where files have faults, the
// first one's ResultsError is raised, or with LeftOut each such session
// adds nothing but its warning.
void TallyResultsFiles(const std::vector<SessionPaths>& sessions, RatingTally& tally,
                       std::vector<std::string>& warnings, FaultySessions faulty = FaultySessions::Refused);

} // namespace mlstim
