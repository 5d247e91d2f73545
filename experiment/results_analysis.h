#pragma once

#include <string>
#include <vector>

#include "experiment/analysis.h"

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
// own. A torn last line, a missing or unreadable sidecar and an unfinished
// session are not faults: each adds a warning naming the file. Raises
// ResultsError (file and line) for anything that is not a results file as
// the session writes it.
void TallyResultsFile(const std::string& path, RatingTally& tally, std::vector<std::string>& warnings);
// The same for a session whose files were found before.
void TallyResultsFile(const SessionPaths& paths, RatingTally& tally, std::vector<std::string>& warnings);

// TallyResultsFile for each session (as AnalysisInputs has them), the
// files read on every core: the tally, its sessions and the warnings are as
// reading them one by one in order gives. Where files have faults, the
// first one's ResultsError is raised.
void TallyResultsFiles(const std::vector<SessionPaths>& sessions, RatingTally& tally,
                       std::vector<std::string>& warnings);

} // namespace mlstim
