#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "experiment/base/csv.h"
#include "experiment/design/plan.h"
#include "experiment/records/ratings_table.h"
#include "experiment/records/results_log.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "experiment/design/trial_order.h"
#include "stimulus/error.h"

namespace mlstim {

// A session that may not start (a finished session, a changed plan,
// results without their sidecar, a folder that cannot be made): the
// message says why and what to do; no file has been touched.
class SessionRefused : public Error {
public:
    using Error::Error;
};

// What the user asked for. A resumed session keeps what its sidecar
// records; each value given here that differs from the record is named in
// OpenSession::ignored. Left out, a value is not compared (and a new
// session takes the default shown).
struct SessionRequest {
    std::string participant;
    std::string outputDir;               // "" for results/ beside the plan
    std::optional<TrialOrder> order;     // none: blocked
    std::optional<SidePolicy> sides;     // none: right
    std::optional<std::uint64_t> seed;   // none: RandomSeed()
    std::optional<ScreenInfo> screen;
    std::optional<double> pixelPitchMm;  // a new session needs it, positive and finite
    std::optional<double> viewingDistanceCm; // likewise
    std::optional<double> surfaceGapPx;  // how the screens lay the surfaces apart
};

// A session ready to show its first trial: the files are in place and the
// journal is open for appending.
//
// A session keeps three files in its folder:
// - the journal, PARTICIPANT.PLAN.journal.csv: every event (each rating and
//   each withdrawal, as a row of its own) appended and flushed to the disk
//   before the next trial; resuming reads it, and it is never rewritten;
// - the ratings table, PARTICIPANT.PLAN.csv: one row per rated trial with
//   its standing rating, in trial order, derived from the journal and
//   written whole after each event (RatingsTableWriter), and again from the
//   journal at every start, so that a crash leaves it at most one event
//   behind the journal, never in contradiction with it;
// - the sidecar, PARTICIPANT.PLAN.json: the session's record.
struct OpenSession {
    bool resumed = false;
    std::string tablePath;
    std::string journalPath;
    std::string sidecarPath;
    SessionRecord record;         // as in the sidecar (a resumed session: as recorded)
    std::vector<Trial> trials;    // the sequence with plan row indices
    std::size_t nextTrial = 0;    // index into trials of the first trial not complete
    EffectiveRatings ratings;     // the standing ratings so far
    std::optional<CsvTail> tornTail; // a torn last line found and cut off on resume
    // The session's values given again that differ from the record and
    // are not used, one message each (also in message).
    std::vector<std::string> ignored;
    bool migrated = false;        // its results file became the journal (below)
    std::string message;          // what happened, for the user ("Resuming ... at trial 13 of 40")
    ResultsLog log;               // the journal
    std::optional<RatingsTable> tableRows; // the table's rows as the journal stands
    std::unique_ptr<RatingsTableWriter> table;
};

// The journal's file name: "P01.fin-angle.journal.csv" beside
// ResultsFileName's "P01.fin-angle.csv", the ratings table.
std::string JournalFileName(std::string_view participant, std::string_view planPath);

// The index of the first trial of the sequence that is not complete: a
// rating trial without a standing rating, or another method's trial whose
// run state, rebuilt from its rows, has not ended (experiment/trial_run.h);
// the sequence's size when every trial is complete. Raises ReplayError when
// a trial's rows are not what its run state would have recorded.
std::size_t FirstIncomplete(const Plan& plan, const OpenSession& session);

// Records a rating or a withdrawal: appends it to the journal durably, adds
// it to the standing ratings and hands the new table to the table writer.
// Raises ResultsWriteError, with nothing changed, when the journal cannot
// take it; a table that cannot be written is only reported (SettleTable).
void RecordRow(OpenSession& session, const ResultRow& row);

// Waits until the table holds every event recorded; raises Error, naming
// the table, when its newest write failed (the journal has every event).
void SettleTable(OpenSession& session);

// The sequence as the sidecar records it, and back: a recorded line that is
// no row of the plan raises SessionRefused.
std::vector<SidecarTrial> RecordTrials(const Plan& plan, const std::vector<Trial>& trials);
std::vector<Trial> RecordedTrials(const Plan& plan, const SessionRecord& record);

// A new session's sequence of the plan's trials: each row's repeats, a
// constant-stimuli row's once per comparison length in each block.
std::vector<Trial> PlanTrialSequence(const Plan& plan, TrialOrder order, SidePolicy sides, std::uint64_t seed);

// "the session of participant P01 with the plan fin-angle.csv", for messages.
std::string SessionDescription(const std::string& participant, const Plan& plan);
// "Nothing was changed.", which every refusal says.
std::string NothingChanged();

// The default output folder: results/ beside the plan.
std::string DefaultOutputDir(const std::string& planPath);

// Starts or resumes the participant's session with the plan. The session
// holds the journal's lock (the open log) from its start to its end; a
// journal that another session holds is refused at once (SessionRefused:
// "... is in use by another session"), before anything is read or written.
// - no journal, no table and no sidecar: a new session. The folder is made
//   if missing, the journal created (O_EXCL) with its header and locked, the
//   sequence made from the seed, then the sidecar written (unfinished), then
//   the (empty) table. A journal holding no more than its header and no
//   sidecar (a crash between the two) starts anew the same way.
// - an unfinished sidecar of the same plan (SHA-256): the journal is checked
//   against it (each row of this participant, plan and seed, its trial in
//   the sequence with the recorded plan line, block and comparison side; no
//   trial with two standing ratings, no withdrawal of a trial not rated;
//   the recorded pixel pitch and viewing distance positive and finite), and
//   the session resumed at the first trial without a standing rating, with
//   the recorded seed, order, sides, pitch and distance (ignored names each
//   value given that differs). A torn last line is cut off (kept aside in
//   JOURNAL.torn-OFFSET) and reported. A sidecar whose journal is missing,
//   empty or holds part of its header resumes from no ratings.
// - the layout before the journal (PARTICIPANT.PLAN.csv holding every
//   event, withdrawals as rows of their own, and no journal): once checked
//   as above, that file is renamed to the journal's name (never over an
//   existing file) and the table written anew from it; a crash in between
//   leaves the journal, from which the next start writes the table.
// - a finished session, a plan whose bytes changed, a journal with rows but
//   no sidecar, a sidecar or journal that does not read or does not match:
//   SessionRefused naming the file (and line), with nothing written, except
//   that the table of a finished session is brought up to date from its
//   journal where it is not.
// Every start writes the table from the journal before it returns.
// The participant ID is checked first (Error).
OpenSession StartSession(const Plan& plan, const SessionRequest& request);

// Records in the sidecar that the session has ended with every trial rated
// (SidecarWriteError when it cannot), after the table has been written; a
// table that could not be written is reported afterwards (Error).
void FinishSession(OpenSession& session);

} // namespace mlstim
