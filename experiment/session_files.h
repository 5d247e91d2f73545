#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/csv.h"
#include "experiment/plan.h"
#include "experiment/results_log.h"
#include "experiment/results_reader.h"
#include "experiment/sidecar.h"
#include "experiment/trial_order.h"
#include "stimulus/error.h"

namespace mlstim {

// A session that may not start (a finished session, a changed plan,
// results without their sidecar, a folder that cannot be made): the
// message says why and what to do; no file has been touched.
class SessionRefused : public Error {
public:
    using Error::Error;
};

// What the user asked for.
struct SessionRequest {
    std::string participant;
    std::string outputDir;             // "" for results/ beside the plan
    TrialOrder order = TrialOrder::Blocked;
    SidePolicy sides = SidePolicy::Right;
    std::optional<std::uint64_t> seed; // none: RandomSeed()
    ScreenInfo screen;
    double pixelPitchMm = 0;
    double viewingDistanceCm = 0;
};

// A session ready to show its first trial: the files are in place and the
// log is open for appending.
struct OpenSession {
    bool resumed = false;
    std::string resultsPath;
    std::string sidecarPath;
    SessionRecord record;         // as in the sidecar (a resumed session: as recorded)
    std::vector<Trial> trials;    // the sequence with plan row indices
    std::size_t nextTrial = 0;    // index into trials of the first trial without a rating
    EffectiveRatings ratings;     // the standing ratings so far
    std::optional<CsvTail> tornTail; // a torn last line found and cut off on resume
    std::string message;          // what happened, for the user ("Resuming ... at trial 13 of 40")
    ResultsLog log;
};

// The sequence as the sidecar records it, and back: a recorded line that is
// no row of the plan raises SessionRefused.
std::vector<SidecarTrial> RecordTrials(const Plan& plan, const std::vector<Trial>& trials);
std::vector<Trial> RecordedTrials(const Plan& plan, const SessionRecord& record);

// The default output folder: results/ beside the plan.
std::string DefaultOutputDir(const std::string& planPath);

// Starts or resumes the participant's session with the plan. The session
// holds the results file's lock (the open log) from its start to its end; a
// results file that another session holds is refused at once
// (SessionRefused: "... is in use by another session"), before anything is
// read or written.
// - no results file and no sidecar: a new session. The folder is made if
//   missing, the results file created (O_EXCL) with its header and locked,
//   the sequence made from the seed, then the sidecar written (unfinished).
//   A results file holding no more than its header and no sidecar (a crash
//   between the two) starts anew the same way.
// - an unfinished sidecar of the same plan (SHA-256): resumed at the first
//   trial of the recorded sequence without a standing rating, with the
//   recorded seed, order and sides (the request's are not used). A torn
//   last line is cut off (kept aside in RESULTS.torn-OFFSET) and reported.
//   A sidecar whose results file is missing, empty or holds part of its
//   header resumes from no ratings.
// - a finished session, a plan whose bytes changed, results with rows but
//   no sidecar, a sidecar or results file that does not read:
//   SessionRefused (or the reader's error), with nothing written.
// The participant ID is checked first (Error).
OpenSession StartSession(const Plan& plan, const SessionRequest& request);

// Records in the sidecar that the session has ended with every trial rated
// (SidecarWriteError when it cannot).
void FinishSession(OpenSession& session);

} // namespace mlstim
