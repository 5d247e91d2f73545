#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "experiment/design/plan.h"
#include "experiment/records/results_row.h"
#include "experiment/run/session_files.h"
#include "experiment/run/trial_run.h"

namespace mlstim {

// Where a session stands and what each event does to it, with no toolkit:
// the window (or a browser page) feeds it the observer's keys and its own
// painting and timing, then shows whatever stage it is in. Every rating,
// withdrawal and presentation of the other methods is in the journal before
// the run moves on; a row that cannot be written pauses the run with the
// message and is written when the run continues. The run never shows or
// writes a trial that is complete: the next trial is always the first of
// the sequence that is not (FirstIncomplete). A trial of another method
// than rating is shown presentation by presentation, each a Trial stage of
// its own, its run state (trialRun()) rebuilt from the journal's rows.
class SessionRun {
public:
    enum class Stage {
        Instruction, // before the first trial; Space starts
        Trial,       // a trial is shown (rated once painted)
        Interval,    // both surfaces white after a rating
        Paused,      // by Escape, or by a row that could not be written
        Closed,      // finished or ended; the closing screen
    };
    enum class Ending { None, Finished, Ended };

    // Writes one row for the run: by default RecordRow (the journal, then
    // the table). Raises Error when the row could not be written.
    using RowWriter = std::function<void(OpenSession&, const ResultRow&)>;
    // Records the session's end: by default FinishSession when it finished,
    // else SettleTable. Raises Error when it could not (finishFailure).
    using Closer = std::function<void(OpenSession&, Ending)>;

    // withInterval: a rating is followed by the white interval (the window
    // times it and sends intervalElapsed); without, the next trial at once.
    SessionRun(Plan plan, OpenSession session, bool withInterval, RowWriter write = {}, Closer closer = {});

    // The events. Each is ignored where it means nothing (a rating before
    // the trial is painted, a withdrawal with nothing to withdraw, ...).
    void start();
    void painted();
    void rate(std::int32_t rating, std::int64_t responseMs, std::chrono::system_clock::time_point when);
    // Adjustment: an arrow key on the painted trial; true when the
    // comparison's length changed (the front end redraws it).
    bool adjust(int direction, bool coarse);
    // The answer to a presentation of another method (adjustment: Accepted).
    void answer(Answer answer, std::int64_t responseMs, std::chrono::system_clock::time_point when);
    void withdraw(std::chrono::system_clock::time_point when);
    void pause();
    void resume();
    void end();
    void intervalElapsed();

    Stage stage() const { return m_stage; }
    // Counts the stages entered, so that a front end redraws a stage entered
    // anew (the same trial shown again after a withdrawal or a pause).
    std::uint64_t step() const { return m_step; }
    bool trialPainted() const { return m_stage == Stage::Trial && m_painted; }
    // The index in the sequence of the trial on the screen, or in the
    // interval the trial just rated.
    std::size_t trialIndex() const { return m_current; }
    std::size_t trialCount() const { return m_session.trials.size(); }
    // The trials complete: rated, or their method's run ended.
    std::size_t ratedCount() const;
    // The run state of the method trial on the screen; null on a rating
    // trial or off the trial stage.
    const TrialRun* trialRun() const { return m_stage == Stage::Trial && m_trialRun ? &*m_trialRun : nullptr; }
    // The number of the trial shown again because its rating was withdrawn,
    // until the next rating.
    std::optional<std::int32_t> shownAgain() const { return m_shownAgain; }
    Stage pausedFrom() const { return m_pausedFrom; }
    // The message of the row that could not be written, while it waits.
    const std::optional<std::string>& writeFailure() const { return m_writeFailure; }
    // Why the ratings table could not be written, while the run is paused
    // for it: the run pauses once when the table's writes begin to fail
    // (the journal holds every row all the same), and again only after a
    // write of the table has succeeded in between.
    const std::optional<std::string>& tableFailure() const { return m_tableFailure; }
    // After the close: the ratings table could not be written and lags
    // behind the journal, which holds every rating.
    bool tableBehind() const { return m_tableBehind; }
    Ending ending() const { return m_ending; }
    // Why finishing could not be recorded (every rating is saved all the same).
    const std::optional<std::string>& finishFailure() const { return m_finishFailure; }

    const Plan& plan() const { return m_plan; }
    const OpenSession& session() const { return m_session; }

private:
    void enter(Stage stage);
    void commit(const ResultRow& row);
    void committed(const ResultRow& row);
    void presentNext();
    void noticeTableFailure();
    void close(Ending ending);

    Plan m_plan;
    OpenSession m_session;
    bool m_withInterval;
    RowWriter m_write;
    Closer m_closer;
    Stage m_stage = Stage::Instruction;
    Stage m_pausedFrom = Stage::Instruction;
    std::uint64_t m_step = 0;
    bool m_painted = false;
    std::size_t m_current = 0;
    std::optional<std::int32_t> m_shownAgain;
    std::optional<ResultRow> m_unwritten;
    std::optional<std::string> m_writeFailure;
    std::optional<std::string> m_tableFailure;
    bool m_tableFailing = false; // the newest write of the table failed
    bool m_tableBehind = false;
    Ending m_ending = Ending::None;
    std::optional<std::string> m_finishFailure;
    std::optional<TrialRun> m_trialRun;
};

} // namespace mlstim
