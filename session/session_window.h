#pragma once

#include <cstdint>
#include <functional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "experiment/design/plan.h"
#include "experiment/run/session_files.h"
#include "experiment/run/session_run.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace mlstim::session {

class TrialScreen;

// The session's one window. It shows the stage the session's run
// (SessionRun) is in: an instruction screen, the trials with their
// intervals, a pause and a closing screen; it feeds the run the observer's
// keys and clicks, the moment a trial is painted and the end of each
// interval. The run writes every rating to the journal before anything else
// is shown: the journal, not this window, is what a resumed session trusts.
class SessionWindow : public QWidget {
    Q_OBJECT

public:
    enum class Screen { Instruction, Trial, Interval, Paused, Closing };

    // The session as StartSession opened it; intervalMs is the white pause
    // between trials (0: the next trial at once).
    SessionWindow(Plan plan, OpenSession session, int intervalMs, QWidget* parent = nullptr);

    Screen screen() const;
    // A key now reaches a screen that waits for one: not in an interval, nor
    // on a trial whose stimuli are not painted yet.
    bool waitingForKey() const
    {
        const Screen shown = screen();
        return shown != Screen::Interval && (shown != Screen::Trial || trialPainted());
    }
    // The trial's stimuli are on the screen and its response time runs: only
    // now does a rating key or click count.
    bool trialPainted() const { return m_run.trialPainted(); }

    const Plan& plan() const { return m_run.plan(); }
    const OpenSession& session() const { return m_run.session(); }
    const SessionRun& run() const { return m_run; }
    // The index in the sequence of the trial on the screen or next to come.
    std::size_t trialIndex() const { return m_run.trialIndex(); }
    TrialScreen* trialScreen() const { return m_trialScreen; }

signals:
    // The trial with that number is painted and its response time runs.
    void trialShown(int number);
    // A row could not be written; the session is paused with the message.
    void writeFailed(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createScreens();
    // Feeds an event to the run, then shows where it stands.
    void feed(const std::function<void()>& event);
    // Shows the run's stage when it has entered one since the last call.
    void showStage();
    void showInstruction();
    void showTrial();
    void showPause();
    void showClosing();
    void fitClosingPlot();

    SessionRun m_run;
    int m_intervalMs;
    std::uint64_t m_shownStep = ~std::uint64_t{0};
    QTimer m_interval;
    QElapsedTimer m_shownClock;
    QPixmap m_plot; // the closing screen's plots at their full size, one under the other
    int m_plots = 0;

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
