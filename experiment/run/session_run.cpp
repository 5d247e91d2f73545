#include "experiment/run/session_run.h"

#include <utility>

#include "language/language.h"
#include "experiment/run/rating_row.h"

namespace mlstim {

namespace {

void CloseFiles(OpenSession& session, SessionRun::Ending ending)
{
    if (ending == SessionRun::Ending::Finished)
        FinishSession(session);
    else
        SettleTable(session);
}

} // namespace

SessionRun::SessionRun(Plan plan, OpenSession session, bool withInterval, RowWriter write, Closer closer)
    : m_plan(std::move(plan))
    , m_session(std::move(session))
    , m_withInterval(withInterval)
    , m_write(write ? std::move(write) : RowWriter(RecordRow))
    , m_closer(closer ? std::move(closer) : Closer(CloseFiles))
    , m_current(FirstIncomplete(m_plan, m_session))
{
}

void SessionRun::enter(Stage stage)
{
    m_stage = stage;
    m_painted = false;
    ++m_step;
}

void SessionRun::start()
{
    if (m_stage == Stage::Instruction)
        presentNext();
}

void SessionRun::presentNext()
{
    m_current = FirstIncomplete(m_plan, m_session);
    if (m_current >= m_session.trials.size()) {
        m_trialRun.reset();
        close(Ending::Finished);
        return;
    }
    const Trial& trial = m_session.trials[m_current];
    const PlanRow& row = m_plan.rows.at(trial.condition);
    m_trialRun.reset();
    if (row.method != Method::Rating)
        m_trialRun = TrialRun::Replayed(row, trial, TrialRepeats(m_session.trials).at(m_current),
                                        m_session.ratings.presented(trial.number));
    enter(Stage::Trial);
}

std::size_t SessionRun::ratedCount() const
{
    // The standing ratings, and the other methods' trials with rows whose
    // run has ended; a session numbers its trials 1..N in sequence order.
    std::size_t complete = m_session.ratings.count();
    std::optional<std::vector<std::int32_t>> repeats;
    for (const auto& [number, rows] : m_session.ratings.presentations()) {
        const auto index = static_cast<std::size_t>(number - 1);
        if (number >= 1 && index < m_session.trials.size() && m_session.trials[index].number == number)
            complete += TrialComplete(m_plan, m_session, index, repeats) ? 1 : 0;
    }
    return complete;
}

bool SessionRun::adjust(int direction, bool coarse)
{
    return trialPainted() && m_trialRun && m_trialRun->change(direction, coarse);
}

void SessionRun::answer(Answer answer, std::int64_t responseMs, std::chrono::system_clock::time_point when)
{
    if (!trialPainted() || !m_trialRun)
        return;
    // The run state moves on only once its row is in the journal: the next
    // presentation is rebuilt from the journal's rows.
    TrialRun next = *m_trialRun;
    const std::optional<PresentationRecord> record = next.answer(answer);
    if (!record)
        return;
    commit(MakePresentationRow(m_plan, m_session, m_current, *record, responseMs, when));
}

void SessionRun::painted()
{
    if (m_stage == Stage::Trial)
        m_painted = true;
}

void SessionRun::rate(std::int32_t rating, std::int64_t responseMs, std::chrono::system_clock::time_point when)
{
    // A key or click before the stimuli are painted (one bounced from the
    // previous rating, with no interval between) would rate a trial the
    // observer has not seen: it is not taken.
    if (!trialPainted() || m_trialRun)
        return; // not painted, or a trial of another method
    if (m_session.ratings.rating(m_session.trials[m_current].number))
        return; // never reached: a rated trial is never shown
    commit(MakeRatingRow(m_plan, m_session, m_current, rating, responseMs, when));
}

void SessionRun::withdraw(std::chrono::system_clock::time_point when)
{
    // In the interval, the rating just given; on a trial, that of the
    // nearest earlier trial: every trial before the one shown is rated.
    std::optional<std::size_t> target;
    if (m_stage == Stage::Interval)
        target = m_current;
    else if (m_stage == Stage::Trial && m_current > 0)
        target = m_current - 1;
    if (!target)
        return;
    const ResultRow* standing = m_session.ratings.rating(m_session.trials[*target].number);
    if (!standing)
        return;
    commit(MakeWithdrawalRow(*standing, when));
}

void SessionRun::commit(const ResultRow& row)
{
    try {
        m_write(m_session, row);
    } catch (const Error& error) {
        m_unwritten = row;
        m_writeFailure = error.what();
        if (m_stage != Stage::Paused)
            m_pausedFrom = m_stage;
        enter(Stage::Paused);
        return;
    }
    m_unwritten.reset();
    m_writeFailure.reset();
    committed(row);
    noticeTableFailure();
}

void SessionRun::noticeTableFailure()
{
    // The table is written by its own thread: its newest finished write
    // is asked for, without waiting for the one just posted.
    const std::optional<std::string> failure = m_session.table ? m_session.table->failure() : std::nullopt;
    const bool began = failure && !m_tableFailing;
    m_tableFailing = failure.has_value();
    if (!began || m_stage == Stage::Closed || m_stage == Stage::Paused)
        return;
    m_tableFailure = Say("評定表を書けませんでした（" + *failure + "）。評定はすべてジャーナル " + m_session.journalPath
                             + " にあり、評定のたびに評定表の書き直しを試みます。",
                         "The ratings table could not be written (" + *failure + "). Every rating is in the journal "
                             + m_session.journalPath + ", and the table is tried again with every rating.");
    m_pausedFrom = m_stage;
    enter(Stage::Paused);
}

void SessionRun::committed(const ResultRow& row)
{
    const auto index = [&] {
        for (std::size_t i = 0; i < m_session.trials.size(); ++i)
            if (m_session.trials[i].number == row.trial)
                return i;
        return m_session.trials.size();
    }();
    if (row.withdrawn) {
        m_current = index;
        m_shownAgain = row.trial;
        enter(Stage::Trial);
        return;
    }
    m_shownAgain.reset();
    m_current = index;
    if (m_withInterval)
        enter(Stage::Interval);
    else
        presentNext();
}

void SessionRun::intervalElapsed()
{
    if (m_stage == Stage::Interval)
        presentNext();
}

void SessionRun::pause()
{
    if (m_stage == Stage::Instruction || m_stage == Stage::Trial || m_stage == Stage::Interval) {
        m_pausedFrom = m_stage;
        enter(Stage::Paused);
    }
}

void SessionRun::resume()
{
    if (m_stage != Stage::Paused)
        return;
    m_tableFailure.reset();
    if (m_unwritten) {
        const ResultRow row = *m_unwritten;
        m_stage = m_pausedFrom; // the row is committed as from where it was given
        commit(row);
        return;
    }
    if (m_pausedFrom == Stage::Instruction)
        enter(Stage::Instruction);
    else
        presentNext(); // the interrupted trial, or the next one, afresh
}

void SessionRun::end()
{
    if (m_stage != Stage::Paused)
        return;
    m_unwritten.reset();
    m_writeFailure.reset();
    m_tableFailure.reset();
    // Ended in the interval after the last rating, or on the instruction
    // screen of a session whose trials are all rated: nothing is left to
    // resume, so the session ends as a completed one.
    close(FirstIncomplete(m_plan, m_session) >= m_session.trials.size() ? Ending::Finished : Ending::Ended);
}

void SessionRun::close(Ending ending)
{
    m_ending = ending;
    try {
        m_closer(m_session, ending);
    } catch (const Error& error) {
        m_finishFailure = error.what();
    }
    // Both settled the table: its failure now is that of its last write.
    m_tableBehind = m_session.table && m_session.table->failure();
    enter(Stage::Closed);
}

} // namespace mlstim
