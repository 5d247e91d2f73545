#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "experiment/plan.h"
#include "experiment/session_files.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace mlstim::session {

class TrialScreen;

// The session's one window. It leads the observer through an instruction
// screen, the trials with their intervals and a closing screen, and writes
// every rating to the results log before anything else is shown: the log,
// not this window, is what a resumed session trusts.
class SessionWindow : public QWidget {
    Q_OBJECT

public:
    enum class Screen { Instruction, Trial, Interval, Paused, Closing };

    // The session as StartSession opened it; intervalMs is the white pause
    // between trials (0: the next trial at once).
    SessionWindow(Plan plan, OpenSession session, int intervalMs, QWidget* parent = nullptr);

    Screen screen() const { return m_screen; }
    // A key now reaches a screen that waits for one: not in an interval, nor
    // on a trial whose stimuli are not painted yet.
    bool waitingForKey() const { return m_screen != Screen::Interval && (m_screen != Screen::Trial || trialPainted()); }
    // The trial's stimuli are on the screen and its response time runs: only
    // now does a rating key or click count.
    bool trialPainted() const { return m_screen == Screen::Trial && m_shownClock.isValid(); }

    const Plan& plan() const { return m_plan; }
    const OpenSession& session() const { return m_session; }
    // The index in the sequence of the trial on the screen or next to come.
    std::size_t trialIndex() const { return m_session.nextTrial; }
    TrialScreen* trialScreen() const { return m_trialScreen; }

signals:
    // The trial with that number is painted and its response time runs.
    void trialShown(int number);
    // A row could not be written; the session is paused with the message.
    void writeFailed(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createScreens();
    void showInstruction();
    void start();
    void showTrial();
    void rate(int rating);
    void withdraw();
    void pause();
    void continueSession();
    void endSession();
    void finish();
    void afterInterval();
    // Appends a row to the log; on failure pauses with the error and keeps
    // the row to try again when the session continues.
    void commit(const ResultRow& row);
    void committed(const ResultRow& row);
    void showClosing(const QString& text, bool withPlot);

    Plan m_plan;
    OpenSession m_session;
    int m_intervalMs;
    Screen m_screen = Screen::Instruction;
    Screen m_pausedFrom = Screen::Instruction;
    std::optional<ResultRow> m_unwritten;
    QTimer m_interval;
    QElapsedTimer m_shownClock;

    QStackedWidget* m_screens = nullptr;
    QLabel* m_instructionText = nullptr;
    TrialScreen* m_trialScreen = nullptr;
    QWidget* m_pauseScreen = nullptr;
    QLabel* m_pauseText = nullptr;
    QWidget* m_closingScreen = nullptr;
    QLabel* m_closingText = nullptr;
    QLabel* m_closingPlot = nullptr;
};

} // namespace mlstim::session
