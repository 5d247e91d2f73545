/*
 * Shows a session in one window and turns keys, clicks and timer events into calls on m_run, which
 * holds the state of the session and decides what comes next. Events that may move the run on go
 * through feed, which makes the call and then lets showStage draw the new stage if the run's step
 * has changed. The response clock starts when the trial screen reports its stimuli painted, not
 * when they are handed over. Once the run is closed, keys only close the window, and the closing
 * screen names the files and, for a finished session, shows the participant's result.
 */
#include "session/session_window.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include "language/language.h"
#include "experiment/design/visual_angle.h"
#include "session/closing_summary.h"
#include "experiment/run/run_texts.h"
#include "session/key_map.h"
#include "session/trial_screen.h"
#include "session/trial_stimuli.h"

namespace mlstim::session {

namespace {

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Text(std::string_view japanese, std::string_view english)
{
    return Utf8(Say(japanese, english));
}

QString AbsolutePath(const std::string& path)
{
    // A relative path is completed with the current folder, so the closing screen shows where the
    // files really are.
    return QFileInfo(Utf8(path)).absoluteFilePath();
}

QLabel* TextLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The object name is also what findChild looks for.
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QPushButton* ScreenButton(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // A button with the focus would take Space as a press on itself; without it the key reaches
    // keyPressEvent. The mouse still works.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(160, 48);
    return button;
}

// Whether every row of the plan is rated, by the seven categories.
bool RatingsOnly(const Plan& plan)
{
    // Also true for a plan without rows, as all_of is for an empty range.
    return std::all_of(plan.rows.begin(), plan.rows.end(), [](const PlanRow& row) { return row.method == Method::Rating; });
}

SessionWindow::Screen ScreenOf(SessionRun::Stage stage)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // stage added later.
    switch (stage) {
    case SessionRun::Stage::Instruction:
        return SessionWindow::Screen::Instruction;
    case SessionRun::Stage::Trial:
        return SessionWindow::Screen::Trial;
    case SessionRun::Stage::Interval:
        return SessionWindow::Screen::Interval;
    case SessionRun::Stage::Paused:
        return SessionWindow::Screen::Paused;
    case SessionRun::Stage::Closed:
        break;
    }
    return SessionWindow::Screen::Closing;
}

} // namespace

// The plan and the session are moved into m_run and have to be read from there afterwards. The run
// is told only whether there is an interval; its length stays with the window, which times it.
SessionWindow::SessionWindow(Plan plan, OpenSession session, int intervalMs, QWidget* parent)
    : QWidget(parent)
    , m_run(std::move(plan), std::move(session), intervalMs > 0)
    , m_intervalMs(intervalMs)
{
    setObjectName("SessionWindow");
    setWindowTitle(Text("ミュラー・リヤー錯視の測定 — %1", "Müller-Lyer illusion measurement — %1")
                       .arg(Utf8(m_run.session().record.participant)));
    QFont font;
    font.setFamilies({QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                      QStringLiteral("IPAGothic")});
    // A size in pixels, unlike one in points, does not change with the screen's dots per inch.
    font.setPixelSize(19);
    setFont(font);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    m_interval.setSingleShot(true);
    // A coarse timer may end an interval some per cent early or late.
    m_interval.setTimerType(Qt::PreciseTimer);
    // The connections below need m_trialScreen, which is made here.
    createScreens();
    connect(&m_interval, &QTimer::timeout, this, [this] { feed([this] { m_run.intervalElapsed(); }); });
    connect(m_trialScreen, &TrialScreen::ratingClicked, this, [this](int rating) {
        // A click before the stimuli are painted is dropped: there is no response time for it yet,
        // as showTrial has invalidated the clock.
        if (m_run.trialPainted())
            feed([&] { m_run.rate(rating, m_shownClock.elapsed(), std::chrono::system_clock::now()); });
    });
    connect(m_trialScreen, &TrialScreen::stimuliPainted, this, [this] {
        // A report that comes in when the run has already left the trial must not start the clock.
        if (m_run.stage() != SessionRun::Stage::Trial)
            return;
        // The clock starts before the run hears of the painting, so it is valid by the time the
        // run accepts a rating.
        m_shownClock.start();
        m_run.painted();
        emit trialShown(m_run.session().trials[m_run.trialIndex()].number);
    });
    // Called directly rather than through feed: an exception here leaves the constructor and
    // reaches main's own handler, as the event loop is not running yet.
    showStage();
}

SessionWindow::Screen SessionWindow::screen() const
{
    return ScreenOf(m_run.stage());
}

void SessionWindow::createScreens()
{
    m_screens = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screens);

    // The screens are made without a parent; addWidget hands them to the stack, which then owns
    // them.
    auto* instruction = new QWidget;
    instruction->setObjectName("InstructionScreen");
    m_instructionText = TextLabel("InstructionText", instruction);
    new QVBoxLayout(instruction);
    instruction->layout()->addWidget(m_instructionText);
    m_screens->addWidget(instruction);

    m_trialScreen = new TrialScreen;
    m_screens->addWidget(m_trialScreen);

    m_pauseScreen = new QWidget;
    m_pauseScreen->setObjectName("PauseScreen");
    m_pauseText = TextLabel("PauseText", m_pauseScreen);
    auto* continueButton = ScreenButton("ContinueButton", Text("続ける（Esc）", "Continue (Esc)"), m_pauseScreen);
    auto* endButton = ScreenButton("EndButton", Text("終了する", "End"), m_pauseScreen);
    // Continuing and ending change the stage, so both go through feed to have the next screen
    // drawn.
    connect(continueButton, &QPushButton::clicked, this, [this] { feed([this] { m_run.resume(); }); });
    connect(endButton, &QPushButton::clicked, this, [this] { feed([this] { m_run.end(); }); });
    auto* pauseButtons = new QHBoxLayout;
    pauseButtons->addStretch();
    pauseButtons->addWidget(continueButton);
    pauseButtons->addSpacing(24);
    pauseButtons->addWidget(endButton);
    pauseButtons->addStretch();
    auto* pauseLayout = new QVBoxLayout(m_pauseScreen);
    pauseLayout->addStretch();
    pauseLayout->addWidget(m_pauseText);
    pauseLayout->addSpacing(24);
    pauseLayout->addLayout(pauseButtons);
    pauseLayout->addStretch();
    m_screens->addWidget(m_pauseScreen);

    // The closing screen fits any screen at any scale: its text and plot
    // scroll, the plot shrinks to the room there is, and the button and the
    // keys that close the window stay below them, always on the screen.
    m_closingScreen = new QWidget;
    m_closingScreen->setObjectName("ClosingScreen");
    auto* content = new QWidget;
    m_closingText = TextLabel("ClosingText", content);
    // Unlike the other labels this one can be selected, so the file paths on it can be copied.
    m_closingText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_closingPlot = TextLabel("ClosingPlot", content);
    m_closingPlot->setWordWrap(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addStretch();
    contentLayout->addWidget(m_closingText);
    contentLayout->addWidget(m_closingPlot);
    contentLayout->addStretch();
    auto* scroll = new QScrollArea(m_closingScreen);
    scroll->setObjectName("ClosingScroll");
    scroll->setWidget(content);
    // The content takes the width of the view, so long text wraps instead of running off sideways,
    // and the stretches keep short text in the middle.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* closeKeys = TextLabel("CloseKeys", m_closingScreen);
    closeKeys->setText(Text("Enter、スペース、Esc のどれかのキーでも閉じます。",
                            "Enter, Space or Esc closes the window as well."));
    auto* closeButton = ScreenButton("CloseButton", Text("閉じる", "Close"), m_closingScreen);
    // Closing the window does not touch the run, which is closed by now, so this needs no feed.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    auto* closingLayout = new QVBoxLayout(m_closingScreen);
    closingLayout->addWidget(scroll, 1);
    closingLayout->addWidget(closeKeys);
    closingLayout->addWidget(closeButton, 0, Qt::AlignCenter);
    m_screens->addWidget(m_closingScreen);
}

void SessionWindow::feed(const std::function<void()>& event)
{
    // The one place where an error of the session's run meets the event
    // loop, which must never see an exception: the run records a row it
    // cannot write itself; anything else ends the program with the message.
    try {
        // If the call throws, showStage is skipped and the old screen stays.
        event();
        showStage();
    } catch (const std::exception& error) {
        std::cerr << "mlstim-session: " << error.what() << '\n';
        // This only asks the event loop to end; feed still returns normally, and main gets 1 from
        // exec.
        QCoreApplication::exit(1);
    }
}

void SessionWindow::showStage()
{
    // Steps are compared rather than stages, because without an interval one trial can follow
    // another within the same stage. An event that leaves the step alone redraws nothing, so the
    // clock of the trial on show runs on.
    if (m_run.step() == m_shownStep)
        return;
    m_shownStep = m_run.step();
    switch (m_run.stage()) {
    case SessionRun::Stage::Instruction:
        // Each stage but Interval stops the timer. Otherwise a pause during an interval would
        // still be followed by its timeout and a call to intervalElapsed.
        m_interval.stop();
        showInstruction();
        break;
    case SessionRun::Stage::Trial:
        m_interval.stop();
        showTrial();
        break;
    case SessionRun::Stage::Interval:
        // The interval uses the trial screen with the figures taken away, so the progress already
        // counts the last answer while the notice of a repeated trial is cleared.
        m_trialScreen->showBlank();
        m_trialScreen->showProgress(static_cast<int>(m_run.ratedCount()), static_cast<int>(m_run.trialCount()));
        m_trialScreen->showNotice({});
        m_screens->setCurrentWidget(m_trialScreen);
        m_interval.start(m_intervalMs);
        break;
    case SessionRun::Stage::Paused:
        m_interval.stop();
        showPause();
        break;
    case SessionRun::Stage::Closed:
        m_interval.stop();
        showClosing();
        break;
    }
}

void SessionWindow::showInstruction()
{
    const InstructionText instruction = SessionInstruction(m_run.plan(), m_run.session());
    // The label reads its text as HTML, so the texts are escaped; a "<" in one of them would
    // otherwise be taken for a tag.
    QString text = QStringLiteral("<p style='font-size:28px'>%1</p>").arg(Utf8(instruction.title).toHtmlEscaped());
    for (const std::string& paragraph : instruction.paragraphs)
        text += QStringLiteral("<p>%1</p>").arg(Utf8(paragraph).toHtmlEscaped());
    text += QStringLiteral("<p style='font-size:24px'>%1</p>").arg(Utf8(instruction.start).toHtmlEscaped());
    m_instructionText->setText(text);
    // The label's parent is the instruction screen itself, the widget that was added to the stack.
    m_screens->setCurrentWidget(m_instructionText->parentWidget());
}

void SessionWindow::showTrial()
{
    // Two indexes are at work: trialIndex picks the trial in the shown order, and its condition
    // picks the row of the plan, which several trials may share.
    const Trial& trial = m_run.session().trials[m_run.trialIndex()];
    // Until the new stimuli are painted there is no response time, and the clock of the previous
    // trial must not supply one.
    m_shownClock.invalidate();
    // The progress bar repaints at once, so it is set before the stimuli,
    // whose painting starts the response time.
    m_trialScreen->showProgress(static_cast<int>(m_run.ratedCount()), static_cast<int>(m_run.trialCount()));
    // The notice stays on the screen until replaced, so the ordinary case clears it.
    if (const auto again = m_run.shownAgain())
        m_trialScreen->showNotice(Utf8(ShownAgainNotice(*again)));
    else
        m_trialScreen->showNotice({});
    const PlanRow& condition = m_run.plan().rows[trial.condition];
    m_trialScreen->showTask(Utf8(TaskSentence(condition.method, condition.settings.step)), Utf8(condition.instruction),
                            condition.method == Method::Rating);
    // May be null. If there is a method's run, the comparison is drawn at the length that run
    // holds now; otherwise the condition alone gives the drawing.
    const TrialRun* method = m_run.trialRun();
    m_trialScreen->showStimuli(method ? DrawTrialStimuli(condition, method->compLength()) : DrawTrialStimuli(condition),
                               trial.comparisonSide, trial.number, static_cast<int>(m_run.trialCount()));
    m_screens->setCurrentWidget(m_trialScreen);
}

void SessionWindow::showPause()
{
    // This failure is handled first as the graver one: the rating is not in the journal yet, and
    // Continue writes it again. After a table failure the journal is complete, and Continue just
    // goes on.
    if (const auto& failure = m_run.writeFailure()) {
        const QString message = Utf8(*failure);
        std::cerr << "mlstim-session: "
                  << Say("評定を記録できなかったので、セッションを一時休止しました: ",
                         "the rating could not be written; the session is paused: ")
                  << *failure << '\n';
        m_pauseText->setText(
            Text("<p style='color:#c00000'>評定を記録できませんでした。</p><p>%1</p>"
                 "<p>それまでの評定はすべてジャーナルにあります。ディスクの空きや書き込みの権限を確かめてから"
                 "「続ける」で記録し直すか、「終了する」で中断してください（後で再開できます）。</p>",
                 "<p style='color:#c00000'>The rating could not be written.</p><p>%1</p>"
                 "<p>Every earlier rating is in the journal. Check the free disk space and the permission to write, "
                 "then press Continue to write it again, or End to stop (the session can be resumed later).</p>")
                .arg(message.toHtmlEscaped()));
        m_screens->setCurrentWidget(m_pauseScreen);
        // Sent once the pause screen is up, so a receiver finds the window already in that state.
        emit writeFailed(message);
        return;
    }
    if (const auto& failure = m_run.tableFailure()) {
        std::cerr << "mlstim-session: " << *failure << '\n';
        m_pauseText->setText(
            Text("<p style='color:#c00000'>評定表を書けませんでした。</p><p>%1</p>"
                 "<p>評定はすべてジャーナルに記録されています。ディスクの空きや書き込みの権限を確かめてから"
                 "「続ける」で進むか、「終了する」で中断してください（後で再開できます）。</p>",
                 "<p style='color:#c00000'>The ratings table could not be written.</p><p>%1</p>"
                 "<p>Every rating is recorded in the journal. Check the free disk space and the permission to write, "
                 "then press Continue to go on, or End to stop (the session can be resumed later).</p>")
                .arg(Utf8(*failure).toHtmlEscaped()));
        m_screens->setCurrentWidget(m_pauseScreen);
        return;
    }
    m_pauseText->setText(Text("<p style='font-size:28px'>一時休止中</p>"
                              "<p>「続ける」（Esc）で再開します。「終了する」で中断しても、"
                              "それまでの評定は保存されていて、後で続きから再開できます。</p>",
                              "<p style='font-size:28px'>Paused</p>"
                              "<p>Continue (Esc) goes on. If you end the session now, every rating so far is saved "
                              "and the session can be resumed later.</p>"));
    m_screens->setCurrentWidget(m_pauseScreen);
}

void SessionWindow::showClosing()
{
    const OpenSession& session = m_run.session();
    QString text;
    // A table that could not be written lags behind the journal: the
    // journal is then named as the file holding every answer. The files
    // are named for what the plan's trials give: ratings only, or the
    // classic methods' answers (with any ratings among them).
    const bool ratingsOnly = RatingsOnly(m_run.plan());
    struct FileWords {
        QString table, journal, held;
    };
    const FileWords words =
        ratingsOnly ? FileWords{Text("評定表", "Ratings table"),
                                Text("ジャーナル（すべての評定と取り消し）", "Journal (every rating and withdrawal)"),
                                Text("すべての評定", "every rating")}
                    : FileWords{Text("回答表", "Answers table"),
                                Text("ジャーナル（すべての回答を順に）", "Journal (every answer, in order)"),
                                Text("すべての回答", "every answer")};
    const QString table = AbsolutePath(session.tablePath).toHtmlEscaped();
    const QString journal = AbsolutePath(session.journalPath).toHtmlEscaped();
    // The texts are put in by one arg call, which fills all markers in a single pass. With chained
    // calls a path containing "%2" would be changed by the next one. When the table lags behind,
    // the journal comes first and the table moves to the last marker.
    const QString files =
        m_run.tableBehind()
            ? Text("<p>%1：%2<br><span style='color:#c00000'>%3（書けなかったため不完全です。"
                   "%4はジャーナルにあります）：%5</span></p>",
                   "<p>%1: %2<br><span style='color:#c00000'>%3 (incomplete, as it could not be "
                   "written; %4 is in the journal): %5</span></p>")
                  .arg(words.journal, journal, words.table, words.held, table)
            : Text("<p>%1：%2<br>%3：%4</p>", "<p>%1: %2<br>%3: %4</p>").arg(words.table, table, words.journal, journal);
    const bool finished = m_run.ending() == SessionRun::Ending::Finished;
    if (finished) {
        text = Text("<p style='font-size:28px'>終了しました。ありがとうございました。</p>",
                    "<p style='font-size:28px'>Finished. Thank you.</p>")
               + files;
    } else {
        const std::size_t rated = m_run.ratedCount();
        // The numbers go to the markers by number, not by place, so the English text may name %2
        // before %1. FirstIncomplete counts from 0: if 12 of 40 trials are answered in order, it
        // gives 12 and the text says trial 13. The file paths are added after the arg calls, so
        // these cannot touch them.
        text = Text("<p style='font-size:28px'>中断しました</p>"
                    "<p>全 %1 試行のうち %2 試行の回答を保存しました。同じ参加者IDと計画で始めると、"
                    "%3 試行目から再開します。</p>",
                    "<p style='font-size:28px'>Ended</p>"
                    "<p>%2 of %1 trials are answered and saved. Started again with the same participant ID and plan, "
                    "the session resumes at trial %3.</p>")
                   .arg(session.trials.size())
                   .arg(rated)
                   .arg(FirstIncomplete(m_run.plan(), session) + 1)
               + files;
    }
    // Shown for a finished session and an interrupted one alike. After the window closes, main
    // returns 3 for the same condition if the event loop ended normally.
    if (const auto& failure = m_run.finishFailure()) {
        std::cerr << "mlstim-session: " << *failure << '\n';
        text += Text("<p style='color:#c00000'>評定はすべてジャーナルに保存されていますが、記録に失敗しました：%1</p>",
                     "<p style='color:#c00000'>Every rating is saved in the journal, but recording failed: %1</p>")
                    .arg(Utf8(*failure).toHtmlEscaped());
    }
    // A null plot makes fitClosingPlot return at once, which is the case for a session ended
    // early.
    m_plot = {};
    m_closingPlot->clear();
    // Every method's session ends with the participant's own result.
    if (finished) {
        // The journal is read back, as the analysis reads it.
        const ClosingSummary summary = SummariseResults(session.journalPath, session.record.participant);
        // The summary may come without a picture; its text is then shown alone.
        if (!summary.plot.isNull())
            m_plot = QPixmap::fromImage(summary.plot);
        m_plots = summary.plots;
        text += summary.text;
    }
    m_closingText->setText(text);
    m_screens->setCurrentWidget(m_closingScreen);
    // Has to follow the setting of m_plot and m_plots, from which it works out the size.
    fitClosingPlot();
}

// The plots at their full size where there is room, else shrunk, keeping
// their proportions, to the window's width and each to half its height
// (the screen scrolls).
void SessionWindow::fitClosingPlot()
{
    if (m_plot.isNull())
        return;
    // The picture holds m_plots plots, so it gets half the window's height for each. A window of
    // 1040 by 820 with two plots gives 992 by 820. The lower bounds of 1 keep the size positive in
    // a tiny window.
    const QSize room(std::max(1, width() - 48), std::max(1, height() / 2 * std::max(1, m_plots)));
    // Bounding by the plot's own size prevents enlargement: 600 by 400 in a room of 992 by 410
    // would scale to 615 by 410 and stays as it is. A plot of 1200 by 1600 in 992 by 820 becomes
    // 615 by 820.
    const QSize size = m_plot.size().boundedTo(m_plot.size().scaled(room, Qt::KeepAspectRatio));
    // Scaling starts from the full picture each time, so repeated resizing does not blur it
    // further.
    m_closingPlot->setPixmap(size == m_plot.size() ? m_plot
                                                   : m_plot.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void SessionWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // In earlier stages there is no plot to fit; showClosing does the first fitting itself.
    if (m_run.stage() == SessionRun::Stage::Closed)
        fitClosingPlot();
}

void SessionWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return; // a held key gives one answer, not one per repeat
    const KeyCommand command = MapKey(event->key(), event->modifiers());
    // Taken once, before the run does any work, so the recorded time is that of the key and not of
    // the writing.
    const auto now = std::chrono::system_clock::now();
    // Escape and Space arrive here as Pause and Start and close the window along with both Enter
    // keys. A rating key pressed once too often does nothing.
    if (m_run.stage() == SessionRun::Stage::Closed) {
        if (command.kind == KeyCommand::Pause || command.kind == KeyCommand::Start || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)
            close();
        return;
    }
    feed([&] {
        // Before the stimuli are painted the clock is invalid and its elapsed time has no meaning,
        // so 0 is passed on.
        const std::int64_t responseMs = m_shownClock.isValid() ? m_shownClock.elapsed() : 0;
        // The core draws the comparison anew at its new length, and the
        // view shows it before the next key is read.
        if (FeedKey(m_run, command, responseMs, now)) {
            // Only the comparison is replaced, without going through showTrial, so the clock keeps
            // counting from the first painting. The trial's run is used without a test, so FeedKey
            // may return true only when there is one.
            const Trial& trial = m_run.session().trials[m_run.trialIndex()];
            m_trialScreen->showComparison(
                DrawComparisonAt(m_run.plan().rows[trial.condition], m_run.trialRun()->compLength()),
                trial.comparisonSide);
        }
    });
}

} // namespace mlstim::session
