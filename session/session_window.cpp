#include "session/session_window.h"

#include <chrono>
#include <iostream>

#include <QBoxLayout>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "experiment/visual_angle.h"
#include "session/closing_summary.h"
#include "session/key_map.h"
#include "experiment/rating_row.h"
#include "session/trial_screen.h"
#include "session/trial_stimuli.h"

namespace mlstim::session {

namespace {

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString AbsolutePath(const std::string& path)
{
    return QFileInfo(Utf8(path)).absoluteFilePath();
}

QString Degrees(double degrees)
{
    return QString::number(degrees, 'f', 2) + QStringLiteral("°");
}

// The main line's length as the instruction screen states it: one value, or
// the range when the conditions differ.
QString MainLineLength(const Plan& plan, const SessionRecord& record)
{
    const std::size_t main = ParameterIndex(*FindParameter("main-length"));
    std::int32_t shortest = plan.rows.front().values[main];
    std::int32_t longest = shortest;
    for (const PlanRow& row : plan.rows) {
        shortest = std::min(shortest, row.values[main]);
        longest = std::max(longest, row.values[main]);
    }
    const auto describe = [&](std::int32_t pixels) {
        const double mm = PixelsToMm(pixels, record.pixelPitchMm);
        return QStringLiteral("%1 px（%2 mm、視角 %3）")
            .arg(pixels)
            .arg(QString::number(mm, 'f', 1))
            .arg(Degrees(PixelsToDeg(pixels, record.pixelPitchMm, record.viewingDistanceCm)));
    };
    if (shortest == longest)
        return describe(shortest);
    return describe(shortest) + QStringLiteral(" ～ ") + describe(longest);
}

QLabel* TextLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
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
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(160, 48);
    return button;
}

} // namespace

SessionWindow::SessionWindow(Plan plan, OpenSession session, int intervalMs, QWidget* parent)
    : QWidget(parent)
    , m_plan(std::move(plan))
    , m_session(std::move(session))
    , m_intervalMs(intervalMs)
{
    setObjectName("SessionWindow");
    setWindowTitle(QStringLiteral("ミュラー・リヤー錯視の測定 — %1").arg(Utf8(m_session.record.participant)));
    QFont font;
    font.setFamilies({QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                      QStringLiteral("IPAGothic")});
    font.setPixelSize(19);
    setFont(font);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    m_interval.setSingleShot(true);
    // A coarse timer may end an interval some per cent early or late.
    m_interval.setTimerType(Qt::PreciseTimer);
    createScreens();
    connect(&m_interval, &QTimer::timeout, this, &SessionWindow::afterInterval);
    connect(m_trialScreen, &TrialScreen::ratingClicked, this, [this](int rating) {
        if (m_screen == Screen::Trial)
            rate(rating);
    });
    connect(m_trialScreen, &TrialScreen::stimuliPainted, this, [this] {
        m_shownClock.start();
        if (m_session.nextTrial < m_session.trials.size())
            emit trialShown(m_session.trials[m_session.nextTrial].number);
    });
    showInstruction();
}

void SessionWindow::createScreens()
{
    m_screens = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screens);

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
    auto* continueButton = ScreenButton("ContinueButton", QStringLiteral("続ける（Esc）"), m_pauseScreen);
    auto* endButton = ScreenButton("EndButton", QStringLiteral("終了する"), m_pauseScreen);
    connect(continueButton, &QPushButton::clicked, this, &SessionWindow::continueSession);
    connect(endButton, &QPushButton::clicked, this, &SessionWindow::endSession);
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

    m_closingScreen = new QWidget;
    m_closingScreen->setObjectName("ClosingScreen");
    m_closingText = TextLabel("ClosingText", m_closingScreen);
    m_closingText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_closingPlot = TextLabel("ClosingPlot", m_closingScreen);
    auto* closeButton = ScreenButton("CloseButton", QStringLiteral("閉じる"), m_closingScreen);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    auto* closingLayout = new QVBoxLayout(m_closingScreen);
    closingLayout->addStretch();
    closingLayout->addWidget(m_closingText);
    closingLayout->addWidget(m_closingPlot);
    closingLayout->addWidget(closeButton, 0, Qt::AlignCenter);
    closingLayout->addStretch();
    m_screens->addWidget(m_closingScreen);
}

void SessionWindow::showInstruction()
{
    const std::size_t count = m_session.trials.size();
    QString text = QStringLiteral("<p style='font-size:28px'>ミュラー・リヤー錯視の測定</p>");
    if (m_session.resumed) {
        if (m_session.nextTrial < count)
            text += QStringLiteral("<p>前回の続きから再開します：全 %1 試行のうち %2 試行目から。</p>")
                        .arg(count)
                        .arg(m_session.nextTrial + 1);
        else
            text += QStringLiteral("<p>全 %1 試行の評定が済んでいます。スペースキーで終了の記録をします。</p>").arg(count);
        if (m_session.tornTail)
            text += QStringLiteral("<p>前回の中断で書きかけだった最後の行は記録に数えず、取り除きました。</p>");
    }
    text += QStringLiteral("<p>画面に図形が2つ並びます。%1</p>").arg(RatingInstruction().replace('\n', QString()));
    text += QStringLiteral("<p>キー 1～7 かボタンで答えてください。Backspace：直前の評定を取り消す　Esc：一時休止</p>");
    text += QStringLiteral("<p>主線の長さ：%1</p>").arg(MainLineLength(m_plan, m_session.record).toHtmlEscaped());
    text += QStringLiteral("<p>全 %1 試行</p>").arg(count);
    text += QStringLiteral("<p style='font-size:24px'>スペースキーで始めます</p>");
    m_instructionText->setText(text);
    m_screens->setCurrentWidget(m_instructionText->parentWidget());
    m_screen = Screen::Instruction;
}

void SessionWindow::start()
{
    if (m_session.nextTrial >= m_session.trials.size())
        finish();
    else
        showTrial();
}

void SessionWindow::showTrial()
{
    const Trial& trial = m_session.trials[m_session.nextTrial];
    m_shownClock.invalidate();
    m_trialScreen->showStimuli(DrawTrialStimuli(m_plan.rows[trial.condition]), trial.comparisonSide, trial.number,
                               static_cast<int>(m_session.trials.size()));
    m_screens->setCurrentWidget(m_trialScreen);
    m_screen = Screen::Trial;
}

void SessionWindow::rate(int rating)
{
    // A key or click before the stimuli are painted (one bounced from the
    // previous rating, with no interval between) would rate a trial the
    // observer has not seen: it is not taken.
    if (!trialPainted())
        return;
    commit(MakeRatingRow(m_plan, m_session, m_session.nextTrial, rating, m_shownClock.elapsed(),
                         std::chrono::system_clock::now()));
}

void SessionWindow::withdraw()
{
    // The last rating is the one of the trial before the current one: the
    // ratings stand for the trials before nextTrial and for no other.
    if (m_session.nextTrial == 0)
        return;
    const ResultRow* last = m_session.ratings.rating(m_session.trials[m_session.nextTrial - 1].number);
    if (!last)
        return;
    m_interval.stop();
    commit(MakeWithdrawalRow(*last, std::chrono::system_clock::now()));
}

void SessionWindow::commit(const ResultRow& row)
{
    try {
        m_session.log.append(row);
    } catch (const Error& error) {
        m_interval.stop();
        m_unwritten = row;
        const QString message = Utf8(error.what());
        std::cerr << "mlstim-session: the rating could not be written; the session is paused: " << error.what()
                  << '\n';
        m_pauseText->setText(
            QStringLiteral("<p style='color:#c00000'>評定を記録できませんでした。</p><p>%1</p>"
                           "<p>それまでの評定はすべて結果ファイルにあります。ディスクの空きや書き込みの権限を確かめてから"
                           "「続ける」で記録し直すか、「終了する」で中断してください（後で再開できます）。</p>")
                .arg(message.toHtmlEscaped()));
        m_screens->setCurrentWidget(m_pauseScreen);
        m_pausedFrom = m_screen == Screen::Paused ? m_pausedFrom : m_screen;
        m_screen = Screen::Paused;
        emit writeFailed(message);
        return;
    }
    m_unwritten.reset();
    committed(row);
}

void SessionWindow::committed(const ResultRow& row)
{
    m_session.ratings.add(row, m_session.resultsPath, 0);
    if (row.withdrawn) {
        --m_session.nextTrial;
        showTrial();
        return;
    }
    ++m_session.nextTrial;
    if (m_intervalMs == 0) {
        afterInterval();
        return;
    }
    m_trialScreen->showBlank();
    m_screens->setCurrentWidget(m_trialScreen);
    m_screen = Screen::Interval;
    m_interval.start(m_intervalMs);
}

void SessionWindow::afterInterval()
{
    if (m_session.nextTrial >= m_session.trials.size())
        finish();
    else
        showTrial();
}

void SessionWindow::pause()
{
    m_interval.stop();
    m_pausedFrom = m_screen;
    m_pauseText->setText(QStringLiteral("<p style='font-size:28px'>一時休止中</p>"
                                        "<p>「続ける」（Esc）で再開します。「終了する」で中断しても、"
                                        "それまでの評定は保存されていて、後で続きから再開できます。</p>"));
    m_screens->setCurrentWidget(m_pauseScreen);
    m_screen = Screen::Paused;
}

void SessionWindow::continueSession()
{
    if (m_screen != Screen::Paused)
        return;
    if (m_unwritten) {
        const ResultRow row = *m_unwritten;
        m_screen = m_pausedFrom;
        commit(row);
        return;
    }
    if (m_pausedFrom == Screen::Instruction)
        showInstruction();
    else
        start(); // the interrupted trial, or the next one, afresh
}

void SessionWindow::endSession()
{
    m_interval.stop();
    m_unwritten.reset();
    // Ended in the interval after the last rating, or on the instruction
    // screen of a session whose trials are all rated: nothing is left to
    // resume, so the session ends as a completed one.
    if (m_session.nextTrial >= m_session.trials.size()) {
        finish();
        return;
    }
    const std::size_t rated = m_session.nextTrial;
    showClosing(QStringLiteral("<p style='font-size:28px'>中断しました</p>"
                               "<p>全 %1 試行のうち %2 試行の評定を保存しました。同じ参加者IDとプランで始めると、"
                               "%3 試行目から再開します。</p><p>結果ファイル：%4</p>")
                    .arg(m_session.trials.size())
                    .arg(rated)
                    .arg(rated + 1)
                    .arg(AbsolutePath(m_session.resultsPath).toHtmlEscaped()),
                false);
}

void SessionWindow::finish()
{
    QString note;
    try {
        FinishSession(m_session);
    } catch (const Error& error) {
        std::cerr << "mlstim-session: " << error.what() << '\n';
        note = QStringLiteral("<p style='color:#c00000'>評定はすべて保存されていますが、終了の記録に失敗しました：%1</p>")
                   .arg(Utf8(error.what()).toHtmlEscaped());
    }
    showClosing(QStringLiteral("<p style='font-size:28px'>終了しました。ありがとうございました。</p>"
                               "<p>結果ファイル：%1</p>%2")
                    .arg(AbsolutePath(m_session.resultsPath).toHtmlEscaped(), note),
                true);
}

void SessionWindow::showClosing(const QString& text, bool withPlot)
{
    QString closing = text;
    m_closingPlot->clear();
    if (withPlot) {
        const ClosingSummary summary = SummariseResults(m_session.resultsPath, m_session.record.participant);
        if (!summary.plot.isNull())
            m_closingPlot->setPixmap(QPixmap::fromImage(summary.plot));
        closing += summary.text;
    }
    m_closingText->setText(closing);
    m_screens->setCurrentWidget(m_closingScreen);
    m_screen = Screen::Closing;
}

void SessionWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return; // a held key gives one answer, not one per repeat
    const KeyCommand command = MapKey(event->key(), event->modifiers());
    switch (m_screen) {
    case Screen::Instruction:
        if (command.kind == KeyCommand::Start)
            start();
        else if (command.kind == KeyCommand::Pause)
            pause();
        break;
    case Screen::Trial:
        if (command.kind == KeyCommand::Rate)
            rate(command.rating);
        else if (command.kind == KeyCommand::Withdraw)
            withdraw();
        else if (command.kind == KeyCommand::Pause)
            pause();
        break;
    case Screen::Interval:
        if (command.kind == KeyCommand::Withdraw)
            withdraw();
        else if (command.kind == KeyCommand::Pause)
            pause();
        break;
    case Screen::Paused:
        if (command.kind == KeyCommand::Pause)
            continueSession();
        break;
    case Screen::Closing:
        if (command.kind == KeyCommand::Pause || command.kind == KeyCommand::Start || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)
            close();
        break;
    }
}

} // namespace mlstim::session
