// The session window on Qt's offscreen platform: the keys, a whole session
// driven by key events and clicks, what each trial shows, the interval, and
// that every rating is in the results file before the next trial appears.

#include <filesystem>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "language/language.h"
#include "experiment/design/rating_scale.h"
#include "experiment/records/sidecar.h"
#include "session/closing_summary.h"
#include "session/key_map.h"
#include "session/start_dialog.h"
#include "session/trial_screen.h"
#include "results_fixture.h"
#include "session_fixture.h"

using mlstim::KeyCommand;
using mlstim::session::MapKey;
using Screen = mlstim::session::SessionWindow::Screen;
using namespace session_testing;

Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

bool AllWhite(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

} // namespace

class SessionWindowTest : public QObject {
    Q_OBJECT

private slots:
    void keyMap_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rating");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        for (int rating = 1; rating <= 7; ++rating) {
            QTest::addRow("main row %d", rating) << Qt::Key_1 + rating - 1 << none << int(KeyCommand::Rate) << rating;
            QTest::addRow("keypad %d", rating)
                << Qt::Key_1 + rating - 1 << Qt::KeyboardModifiers(Qt::KeypadModifier) << int(KeyCommand::Rate)
                << rating;
        }
        // Where a layout needs Shift for a digit, the digit still rates.
        QTest::newRow("shifted 1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                   << int(KeyCommand::Rate) << 1;
        QTest::newRow("0") << int(Qt::Key_0) << none << int(KeyCommand::None) << 0;
        QTest::newRow("8") << int(Qt::Key_8) << none << int(KeyCommand::None) << 0;
        QTest::newRow("keypad 8") << int(Qt::Key_8) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << int(KeyCommand::None) << 0;
        QTest::newRow("ctrl 1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                << int(KeyCommand::None) << 0;
        QTest::newRow("alt 4") << int(Qt::Key_4) << Qt::KeyboardModifiers(Qt::AltModifier) << int(KeyCommand::None)
                               << 0;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << int(KeyCommand::Withdraw) << 0;
        QTest::newRow("escape") << int(Qt::Key_Escape) << none << int(KeyCommand::Pause) << 0;
        QTest::newRow("space") << int(Qt::Key_Space) << none << int(KeyCommand::Start) << 0;
        QTest::newRow("return") << int(Qt::Key_Return) << none << int(KeyCommand::Accept) << 0;
        QTest::newRow("enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                               << int(KeyCommand::Accept) << 0;
        QTest::newRow("delete") << int(Qt::Key_Delete) << none << int(KeyCommand::None) << 0;
    }

    void keyMap()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, kind);
        QFETCH(int, rating);
        QCOMPARE(MapKey(key, modifiers), (KeyCommand{KeyCommand::Kind(kind), rating}));
    }

    // The arrows: ← and ↓ shorten (or say "left"), → and ↑ lengthen, Shift
    // marks the coarse step; Ctrl never adjusts.
    void arrowKeys()
    {
        const struct {
            int key;
            Qt::KeyboardModifiers modifiers;
            KeyCommand command;
        } cases[] = {
            {Qt::Key_Left, Qt::NoModifier, {KeyCommand::Arrow, 0, -1, false, true}},
            {Qt::Key_Right, Qt::NoModifier, {KeyCommand::Arrow, 0, +1, false, true}},
            {Qt::Key_Down, Qt::NoModifier, {KeyCommand::Arrow, 0, -1, false, false}},
            {Qt::Key_Up, Qt::ShiftModifier, {KeyCommand::Arrow, 0, +1, true, false}},
            {Qt::Key_Left, Qt::ShiftModifier | Qt::KeypadModifier, {KeyCommand::Arrow, 0, -1, true, true}},
            {Qt::Key_Right, Qt::ControlModifier, {}},
        };
        for (const auto& c : cases)
            QCOMPARE(MapKey(c.key, c.modifiers), c.command);
    }

    // Adjustment by keys: each arrow redraws the comparison at once as the
    // core draws it, 1 px a key, Shift by the step, never past the range;
    // Enter records the setting; odd repeats start above, even below.
    void adjustmentSessionByKeys()
    {
        OpenedSession opened(0, "label,method,kind,main-length,start-offset,step,min-length,max-length,repeats\n"
                                "out,adjustment,outward,150,20,5,100,172,2\n");
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(WaitUntilPainted(window));
        VerifyPresentationShown(window, 0, 170);
        if (QTest::currentTestFailed())
            return;
        const QString task = window.findChild<QLabel*>("RatingInstruction")->text();
        QVERIFY2(task.contains(QStringLiteral("Enter")) && task.contains(QStringLiteral("5 画素")), qPrintable(task));
        QVERIFY(!window.findChild<QPushButton*>("Rating1")->isVisible());
        QTest::keyClick(&window, Qt::Key_4); // no rating on an adjustment trial
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::int32_t length;
        } keys[] = {
            {Qt::Key_Left, Qt::NoModifier, 169},   {Qt::Key_Down, Qt::NoModifier, 168},
            {Qt::Key_Up, Qt::ShiftModifier, 172},  // 173 passes max-length 172
            {Qt::Key_Right, Qt::NoModifier, 172},  // at the bound: no change
            {Qt::Key_Left, Qt::ShiftModifier, 167},
        };
        for (const auto& key : keys) {
            QTest::keyClick(&window, key.key, key.modifiers);
            VerifyPresentationShown(window, 0, key.length);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(opened.rows().size(), std::size_t(0)); // nothing recorded before Enter
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(WaitUntilPainted(window));
        VerifyPresentationShown(window, 1, 130);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(&window, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&window, Qt::Key_Right);
        QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(window.screen(), Screen::Closing);
        QVERIFY(mlstim::ReadSidecar(window.session().sidecarPath).finished);

        const std::vector<mlstim::ResultRow> rows = opened.rows();
        QCOMPARE(rows.size(), std::size_t(2));
        const struct {
            const char* compLength;
            std::int32_t start;
            const char* direction;
            std::int32_t changes;
        } expected[] = {{"167", 170, "descending", 4}, {"136", 130, "ascending", 2}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].method, std::string("adjustment"));
            QCOMPARE(rows[i].answer, std::string("accepted"));
            QCOMPARE(rows[i].rating, 0);
            QCOMPARE(rows[i].texts.compLength, std::string(expected[i].compLength));
            QCOMPARE(rows[i].startLength, expected[i].start);
            QCOMPARE(rows[i].direction, std::string(expected[i].direction));
            QCOMPARE(rows[i].changes, expected[i].changes);
            QCOMPARE(rows[i].series, static_cast<std::int32_t>(i) + 1);
        }
        QCOMPARE(opened.rows(true).size(), std::size_t(2)); // the table has them too
    }

    // Limits by keys 1 (shorter), 2 (equal), 3 (longer): a descending
    // series from max-length, each presentation recorded before the next
    // is shown, ending at the first change of answer.
    void limitsSessionByKeys()
    {
        OpenedSession opened(0, "label,method,kind,min-length,max-length,step,repeats\n"
                                "in,limits,inward,130,160,10,1\n");
        auto& window = *opened.window;
        std::vector<std::size_t> rowsWhenShown;
        connect(&window, &mlstim::session::SessionWindow::trialShown, this,
                [&] { rowsWhenShown.push_back(opened.rows().size()); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        for (const auto& [length, key] : {std::pair(160, Qt::Key_3), std::pair(150, Qt::Key_3), std::pair(140, Qt::Key_2)}) {
            QVERIFY(WaitUntilPainted(window));
            VerifyPresentationShown(window, 0, length);
            if (QTest::currentTestFailed())
                return;
            QTest::keyClick(&window, Qt::Key_Left); // no two-alternative answer here
            QTest::keyClick(&window, key);
        }
        QCOMPARE(window.screen(), Screen::Closing);
        QCOMPARE(rowsWhenShown, (std::vector<std::size_t>{0, 1, 2}));
        const std::vector<mlstim::ResultRow> rows = opened.rows();
        QCOMPARE(rows.size(), std::size_t(3));
        const char* answers[] = {"longer", "longer", "equal"};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].method, std::string("limits"));
            QCOMPARE(rows[i].trial, 1);
            QCOMPARE(rows[i].presentation, static_cast<std::int32_t>(i) + 1);
            QCOMPARE(rows[i].answer, std::string(answers[i]));
            QCOMPARE(rows[i].texts.compLength, std::to_string(160 - 10 * static_cast<int>(i)));
            QCOMPARE(rows[i].direction, std::string("descending"));
            QCOMPARE(rows[i].step, 10);
        }
    }

    // Constant stimuli and a staircase by ← and →: which figure looks
    // longer, recorded as the comparison or the test by the trial's side.
    void twoAlternativeSessionsByKeys()
    {
        {
            // Fixed order, alternating sides: 140 on the right, 160 on the left.
            OpenedSession opened(0, "label,method,comp-lengths,repeats\nc,constant,140;160,1\n");
            auto& window = *opened.window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTest::keyClick(&window, Qt::Key_Space);
            QVERIFY(WaitUntilPainted(window));
            VerifyPresentationShown(window, 0, 140);
            if (QTest::currentTestFailed())
                return;
            QTest::keyClick(&window, Qt::Key_Left);
            QVERIFY(WaitUntilPainted(window));
            VerifyPresentationShown(window, 1, 160);
            if (QTest::currentTestFailed())
                return;
            QTest::keyClick(&window, Qt::Key_Left);
            QCOMPARE(window.screen(), Screen::Closing);
            const std::vector<mlstim::ResultRow> rows = opened.rows();
            QCOMPARE(rows.size(), std::size_t(2));
            QCOMPARE(rows[0].answer, std::string("test"));       // the test stood on the left
            QCOMPARE(rows[1].answer, std::string("comparison")); // the comparison did
            QCOMPARE(rows[0].texts.compLength, std::string("140"));
            QCOMPARE(rows[1].texts.compLength, std::string("160"));
            // The session ends with the participant's own result, and names
            // its files as a session of answers.
            const QString text = window.findChild<QLabel*>("ClosingText")->text();
            QVERIFY2(text.contains(QStringLiteral("<p>恒常法・内向図形: PSE なし: 比較刺激の長さが 3 種類未満で")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("回答表：")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("評定")), qPrintable(text));
            QVERIFY(!window.findChild<QLabel*>("ClosingPlot")->pixmap().isNull());
        }
        {
            // Each track ends at its first reversal or second presentation.
            OpenedSession opened(0, "label,method,main-length,start-offset,step,min-step,reversals,max-trials\n"
                                    "s,staircase,150,20,8,2,1,2\n");
            auto& window = *opened.window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTest::keyClick(&window, Qt::Key_Space);
            for (const std::int32_t length : {170, 130, 162, 122}) {
                QVERIFY(WaitUntilPainted(window));
                VerifyPresentationShown(window, 0, length);
                if (QTest::currentTestFailed())
                    return;
                QTest::keyClick(&window, Qt::Key_Right); // the comparison, on the right, looks longer
            }
            QCOMPARE(window.screen(), Screen::Closing);
            const std::vector<mlstim::ResultRow> rows = opened.rows();
            // Both tracks keep going down: no reversal, each ends at its second
            // presentation.
            QCOMPARE(rows.size(), std::size_t(4));
            const std::int32_t tracks[] = {1, 2, 1, 2};
            const bool reversals[] = {false, false, false, false};
            for (std::size_t i = 0; i < rows.size(); ++i) {
                QCOMPARE(rows[i].answer, std::string("comparison"));
                QCOMPARE(rows[i].series, tracks[i]);
                QCOMPARE(rows[i].reversal, reversals[i]);
            }
        }
    }

    // A whole session by keys and a click: every trial exactly as the core
    // draws it on its side, each rating on the disk by the time the next
    // trial is painted, a withdrawal shows its trial again, a pause keeps it.
    void wholeSessionByKeys()
    {
        OpenedSession opened(0);
        auto& window = *opened.window;
        // The rows standing in the file whenever a trial is painted.
        std::vector<std::pair<int, std::size_t>> rowsWhenShown;
        connect(&window, &mlstim::session::SessionWindow::trialShown, this,
                [&](int number) { rowsWhenShown.emplace_back(number, opened.rows().size()); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.screen(), Screen::Instruction);
        const QString instruction = window.findChild<QLabel*>("InstructionText")->text();
        // 120 to 150 pixels at 0.25 mm, 57 cm: 30 to 37.5 mm, 3.01 to 3.77 degrees.
        QVERIFY2(instruction.contains(QStringLiteral("120 px（30.0 mm、視角 3.01°）")), qPrintable(instruction));
        QVERIFY2(instruction.contains(QStringLiteral("150 px（37.5 mm、視角 3.77°）")), qPrintable(instruction));
        QTest::keyClick(&window, Qt::Key_1); // no trial yet: nothing to rate
        QCOMPARE(window.screen(), Screen::Instruction);

        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(WaitUntilPainted(window));
        VerifyTrialShown(window, 0);
        if (QTest::currentTestFailed())
            return;
        auto* progress = window.findChild<QProgressBar*>("Progress");
        QCOMPARE(progress->maximum(), 3);
        QCOMPARE(progress->value(), 0);
        QTest::keyClick(&window, Qt::Key_3);
        QVERIFY(WaitUntilPainted(window));
        VerifyTrialShown(window, 1);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(&window, Qt::Key_5, Qt::KeypadModifier);
        QVERIFY(WaitUntilPainted(window));
        VerifyTrialShown(window, 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(progress->value(), 2);
        QTest::keyClick(&window, Qt::Key_Backspace); // withdraws trial 2's 5
        QVERIFY(WaitUntilPainted(window));
        VerifyTrialShown(window, 1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(progress->value(), 1);
        const QString notice = window.findChild<QLabel*>("NoticeText")->text();
        QVERIFY2(notice.contains(QStringLiteral("試行 2 の評定を取り消しました")), qPrintable(notice));
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(window.screen(), Screen::Paused);
        QTest::keyClick(&window, Qt::Key_2); // paused: not a rating
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(WaitUntilPainted(window));
        VerifyTrialShown(window, 1);
        if (QTest::currentTestFailed())
            return;
        window.findChild<QPushButton*>("Rating6")->click();
        QVERIFY(WaitUntilPainted(window));
        VerifyTrialShown(window, 2);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(window.findChild<QLabel*>("NoticeText")->text().trimmed().isEmpty());
        QTest::keyClick(&window, Qt::Key_7);
        QCOMPARE(window.screen(), Screen::Closing);
        for (const std::string& path : {opened.tablePath(), opened.journalPath()})
            QVERIFY(window.findChild<QLabel*>("ClosingText")->text().contains(
                QFileInfo(QString::fromStdString(path)).absoluteFilePath().toHtmlEscaped()));
        QVERIFY(mlstim::ReadSidecar(window.session().sidecarPath).finished);

        struct Expected {
            int trial;
            int rating;
            std::int64_t planLine;
            const char* label;
            mlstim::Side side;
            bool withdrawn;
        };
        const Expected expected[] = {
            {1, 3, 2, "inward 140", mlstim::Side::Right, false},
            {2, 5, 3, "outward 160", mlstim::Side::Left, false},
            {2, 5, 3, "outward 160", mlstim::Side::Left, true},
            {2, 6, 3, "outward 160", mlstim::Side::Left, false},
            {3, 7, 4, "brentano 130", mlstim::Side::Right, false},
        };
        const std::vector<mlstim::ResultRow> rows = opened.rows();
        QCOMPARE(rows.size(), std::size(expected));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const mlstim::ResultRow& row = rows[i];
            const Expected& want = expected[i];
            const mlstim::RatingCategory& category = *mlstim::FindRating(want.rating);
            QCOMPARE(row.participant, std::string("P01"));
            QCOMPARE(row.plan, std::string("plan.csv"));
            QCOMPARE(row.trial, want.trial);
            QCOMPARE(row.rating, want.rating);
            QCOMPARE(row.wording, std::string(category.wording));
            QCOMPARE(row.score, category.score);
            QCOMPARE(row.planLine, want.planLine);
            QCOMPARE(row.label, std::string(want.label));
            QCOMPARE(row.comparisonSide, want.side);
            QCOMPARE(row.withdrawn, want.withdrawn);
        }
        // 150 and 160 pixels at 0.25 mm from 57 cm.
        QVERIFY(std::abs(rows[1].mainLengthDeg - 3.7681) < 1e-4);
        QVERIFY(std::abs(rows[1].compLengthDeg - 4.0191) < 1e-4);

        // The table people open: one row per trial, the standing rating.
        std::vector<std::pair<int, int>> table;
        for (const mlstim::ResultRow& row : opened.rows(true)) {
            QVERIFY(!row.withdrawn);
            table.emplace_back(row.trial, row.rating);
        }
        QCOMPARE(table, (std::vector<std::pair<int, int>>{{1, 3}, {2, 6}, {3, 7}}));

        // Painting a trial found every earlier rating already in the file:
        // trial 2 after one row, trial 3 after two, trial 2 again after the
        // withdrawal's row, and so on.
        const std::vector<std::pair<int, std::size_t>> wanted{{1, 0}, {2, 1}, {3, 2}, {2, 3}, {2, 3}, {3, 4}};
        QCOMPARE(rowsWhenShown, wanted);
    }

    // Between trials both surfaces are white and a rating key is not taken;
    // Backspace there withdraws the rating just given.
    void intervalIsWhiteAndTakesNoRating()
    {
        OpenedSession opened(300);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        // A key held down from the instruction screen gives no rating.
        QKeyEvent repeated(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, "4", true);
        QApplication::sendEvent(&window, &repeated);
        QCOMPARE(window.screen(), Screen::Trial);
        QVERIFY(RateWhenPainted(window, Qt::Key_4));
        QCOMPARE(window.screen(), Screen::Interval);
        QCOMPARE(opened.rows().size(), std::size_t(1));
        // The progress counts the rating at once, in the interval.
        QCOMPARE(window.findChild<QProgressBar*>("Progress")->value(), 1);
        QVERIFY(AllWhite(ShownPixels(window.trialScreen()->leftView())));
        QVERIFY(AllWhite(ShownPixels(window.trialScreen()->rightView())));
        // The response time runs from the next trial painted, not from the
        // key before it nor from the start of the interval: timed here by
        // the test's own clock, started as the trial is painted.
        QElapsedTimer sincePainted;
        connect(&window, &mlstim::session::SessionWindow::trialShown, this, [&] { sincePainted.start(); });
        QTest::keyClick(&window, Qt::Key_1);
        QCOMPARE(opened.rows().size(), std::size_t(1));
        QTRY_VERIFY(sincePainted.isValid());
        VerifyTrialShown(window, 1);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(150);
        QTest::keyClick(&window, Qt::Key_2);
        const std::int64_t upperMs = sincePainted.elapsed() + 1; // +1: both clocks count whole milliseconds
        QCOMPARE(window.screen(), Screen::Interval);
        const std::int64_t responseMs = opened.rows().back().rtMs;
        QVERIFY2(responseMs >= 150 && responseMs <= upperMs,
                 qPrintable(QStringLiteral("%1 ms, at most %2").arg(responseMs).arg(upperMs)));
        QTest::keyClick(&window, Qt::Key_Backspace);
        QVERIFY(WaitUntilPainted(window));
        VerifyTrialShown(window, 1);
        if (QTest::currentTestFailed())
            return;
        const std::vector<mlstim::ResultRow> rows = opened.rows();
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[2].trial, 2);
        QCOMPARE(rows[2].rating, 2);
        QVERIFY(rows[2].withdrawn);
        // The interval of the withdrawn rating does not fire later.
        QTest::qWait(400);
        VerifyTrialShown(window, 1);
    }

    // Ended from the pause, the session says how far it got; started again,
    // it resumes at the next trial.
    void endedSessionResumesAtNextTrial()
    {
        OpenedSession opened(0);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(RateWhenPainted(window, Qt::Key_2));
        QTest::keyClick(&window, Qt::Key_Escape);
        window.findChild<QPushButton*>("EndButton")->click();
        QCOMPARE(window.screen(), Screen::Closing);
        QVERIFY(!mlstim::ReadSidecar(window.session().sidecarPath).finished);
        // Words that fit a session of any method.
        const QString closing = window.findChild<QLabel*>("ClosingText")->text();
        QVERIFY2(closing.contains(QStringLiteral("1 試行の回答を保存しました")), qPrintable(closing));

        // The ended session's window still holds its results file.
        opened.window.reset();
        mlstim::session::SessionOptions options;
        options.planPath = opened.planPath;
        options.participant = "P01";
        auto resumed = mlstim::session::OpenSessionFor(options, *QGuiApplication::primaryScreen());
        QVERIFY(resumed.session.resumed);
        QCOMPARE(resumed.session.nextTrial, std::size_t(1));
        mlstim::session::SessionWindow again(std::move(resumed.plan), std::move(resumed.session), 0);
        again.resize(1040, 820);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(again.findChild<QLabel*>("InstructionText")->text().contains(QStringLiteral("2 試行目から")));
        QTest::keyClick(&again, Qt::Key_Space);
        QVERIFY(WaitUntilPainted(again));
        VerifyTrialShown(again, 1);
    }

    // A rating key or click before the trial's stimuli are painted rates
    // nothing: the observer has not seen the trial. With no interval, the
    // second press of a bounced key arrives before the next trial is painted.
    void ratingBeforeStimuliArePaintedIsIgnored()
    {
        OpenedSession opened(0);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        QCOMPARE(window.screen(), Screen::Trial);
        QVERIFY(!window.trialPainted());
        QTest::keyClick(&window, Qt::Key_1);
        window.findChild<QPushButton*>("Rating2")->click();
        QCOMPARE(window.trialIndex(), std::size_t(0));
        QVERIFY(opened.rows().empty());

        QVERIFY(RateWhenPainted(window, Qt::Key_3));
        QTest::keyClick(&window, Qt::Key_3); // the bounce
        QCOMPARE(window.trialIndex(), std::size_t(1));
        QVERIFY(RateWhenPainted(window, Qt::Key_4));
        const std::vector<mlstim::ResultRow> rows = opened.rows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].rating, 3);
        QCOMPARE(rows[1].trial, 2);
        QCOMPARE(rows[1].rating, 4);
        QVERIFY(rows[1].rtMs >= 0);
    }

    // Ended from the pause in the interval after the last rating, the
    // session is complete: it is finished as after the interval, not
    // offered for resuming at a trial past the last.
    void endedAfterTheLastRatingIsFinished()
    {
        OpenedSession opened(60000);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        for (Qt::Key key : {Qt::Key_2, Qt::Key_4, Qt::Key_6}) {
            QVERIFY(RateWhenPainted(window, key));
            QCOMPARE(window.screen(), Screen::Interval);
            if (key != Qt::Key_6) {
                window.findChild<QPushButton*>("Rating1")->click(); // the interval takes no rating
                QTest::keyClick(&window, Qt::Key_Escape);
                QTest::keyClick(&window, Qt::Key_Escape); // continue: the next trial at once
            }
        }
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(window.screen(), Screen::Paused);
        window.findChild<QPushButton*>("EndButton")->click();
        QCOMPARE(window.screen(), Screen::Closing);
        const QString text = window.findChild<QLabel*>("ClosingText")->text();
        QVERIFY2(text.contains(QStringLiteral("終了しました")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("試行目から再開")), qPrintable(text));
        QVERIFY(mlstim::ReadSidecar(window.session().sidecarPath).finished);
        QCOMPARE(opened.rows().size(), std::size_t(3));
    }

    // A ratings table that cannot be written (here a folder stands at its
    // name) stops nothing: the session goes on, pausing with the table's
    // message when it sees the failure, and the closing screen names the
    // journal as the file that holds every rating and the table as
    // incomplete.
    void aTableThatCannotBeWrittenIsNamedIncomplete()
    {
        OpenedSession opened(0);
        auto& window = *opened.window;
        std::filesystem::remove(opened.tablePath());
        std::filesystem::create_directories(opened.tablePath() + "/in-the-way");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        for (Qt::Key key : {Qt::Key_2, Qt::Key_4, Qt::Key_6}) {
            QVERIFY(RateWhenPainted(window, key));
            // The table is written by a thread of its own: the run sees its
            // failure after a rating or a few, but sees it.
            if (window.screen() == Screen::Paused) {
                const QString text = window.findChild<QLabel*>("PauseText")->text();
                QVERIFY2(text.contains(QStringLiteral("評定表を書けませんでした")), qPrintable(text));
                QVERIFY2(text.contains(QString::fromStdString(opened.journalPath())), qPrintable(text));
                window.findChild<QPushButton*>("ContinueButton")->click();
            }
        }
        QCOMPARE(window.screen(), Screen::Closing);
        QVERIFY(window.run().tableBehind());
        const QString text = window.findChild<QLabel*>("ClosingText")->text();
        QVERIFY2(text.contains(QStringLiteral("評定表（書けなかったため不完全です。すべての評定はジャーナルにあります）")),
                 qPrintable(text));
        QCOMPARE(opened.rows().size(), std::size_t(3));
        QVERIFY(mlstim::ReadSidecar(window.session().sidecarPath).finished);
    }

    // The closing screen shows the participant's own series and its PSE,
    // read back from the results file.
    void closingScreenShowsPlotAndPse()
    {
        OpenedSession opened(0, "kind,comp-length\ninward,140\ninward,150\ninward,160\n");
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        // Scores +2, 0, -2: the mean crosses 0 at 150.
        for (Qt::Key key : {Qt::Key_2, Qt::Key_4, Qt::Key_6})
            QVERIFY(RateWhenPainted(window, key));
        QCOMPARE(window.screen(), Screen::Closing);
        QVERIFY(!window.findChild<QLabel*>("ClosingPlot")->pixmap().isNull());
        const QString text = window.findChild<QLabel*>("ClosingText")->text();
        QVERIFY2(text.contains(QStringLiteral("<p>内向図形: PSE 150.0 px（補間。モデルの PSE なし: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("）、錯視量 +0.0 px、主線の +0.0 %</p>")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("評定表：")), qPrintable(text));
    }

    // A session's closing summary, read back from its journal, by every
    // method: each figure's PSE and illusion with their 95 % intervals (the
    // numbers of tests/r/methods_fixtures.R and probit_fixtures.R, and the
    // t-interval of six settings), or the reason there is none; the rated
    // series' model PSE rather than the interpolated one where both exist;
    // one plot per rated figure and method, one under the other.
    void closingSummaryOfEveryMethod()
    {
        using namespace mlstim::testing;
        const auto comp = [](std::int32_t length) {
            return std::map<std::string, std::string>{{"comp-length", std::to_string(length)}};
        };
        // The "typical" ratings of probit_fixtures.R: the model's PSE is
        // R's 163.1, with the small-sample interval the analysis reports
        // for one participant's series (cumulative_probit_test checks it
        // against the likelihood-ratio one); the mean scores cross 0 at
        // 165.0.
        std::vector<mlstim::ResultRow> typical;
        const std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> typicalRatings = {
            {110, {1, 1, 2}}, {120, {1, 2, 2}}, {130, {2, 2, 3}}, {140, {2, 3, 3}}, {150, {3, 3, 4}},
            {160, {3, 4, 4}}, {170, {4, 4, 5}}, {180, {5, 5, 6}}, {190, {6, 6, 7}}};
        for (const auto& [length, ratings] : typicalRatings)
            for (const std::int32_t rating : ratings)
                typical.push_back(Rating("P01", static_cast<std::int32_t>(typical.size()) + 1, "inward", comp(length), rating));
        std::vector<mlstim::ResultRow> allTest;
        for (std::int32_t i = 0; i < 18; ++i)
            allTest.push_back(Presented("P01", i + 1, "constant", 1, 0, "", 130 + 5 * (i % 9), "test"));
        const struct {
            const char* name;
            mlstim::Language language;
            std::vector<mlstim::ResultRow> rows;
            int plots;
            std::vector<const char*> shown, notShown;
        } cases[] = {
            {"every method", mlstim::Language::Japanese, MethodsSession("P01"), 4,
             {"<p>調整法・内向図形: PSE 147.0 px [140.5, 153.5]、錯視量 -3.0 px [-9.5, +3.5]、主線の -2.0 % [-6.4, +2.4]</p>",
              "<p>極限法・内向図形: PSE 147.5 px [",
              "<p>恒常法・内向図形: PSE 151.0 px [147.6, 154.4]、錯視量 +1.0 px [-2.4, +4.4]、主線の +0.7 % [-1.6, +3.0]</p>",
              "<p>階段法・内向図形: PSE なし: ある長さを境に回答が完全に分かれており(分離)、傾きが有限に定まりません</p>",
              "<p>[ ] は 95 % 信頼区間です。</p>"},
             {"inward"}},
            {"every method, in English", mlstim::Language::English, MethodsSession("P01"), 4,
             {"<p>constant stimuli, inward: PSE 151.0 px [147.6, 154.4], illusion +1.0 px [-2.4, +4.4], +0.7 % of "
              "the main line [-1.6, +3.0]</p>",
              "<p>[ ]: the 95 % interval.</p>"},
             {"内向"}},
            {"no PSE", mlstim::Language::Japanese, allTest, 1,
             {"<p>恒常法・内向図形: PSE なし: 回答がすべて同じで、心理測定関数を当てはめられません</p>"},
             {"信頼区間です"}},
            {"the model's PSE over the interpolated", mlstim::Language::Japanese, typical, 1,
             {"<p>内向図形: PSE 163.1 px [157.8, 168.3]（モデル）、錯視量 +13.1 px [+7.8, +18.3]、主線の +8.7 % [+5.2, "
              "+12.2]</p>"},
             {"165.0", "補間"}},
            {"the interpolated PSE where the model has none", mlstim::Language::Japanese,
             {Rating("P01", 1, "inward", comp(140), 2), Rating("P01", 2, "inward", comp(160), 6)}, 1,
             {"<p>内向図形: PSE 150.0 px（補間。モデルの PSE なし: ", "）、錯視量 +0.0 px、主線の +0.0 %</p>"},
             {"信頼区間です", "（モデル）"}},
        };
        QTemporaryDir folder;
        for (const auto& c : cases) {
            mlstim::SetLanguage(c.language);
            const std::string path = folder.filePath(QStringLiteral("%1.csv").arg(c.name)).toStdString();
            WriteResults(path, c.rows);
            const mlstim::session::ClosingSummary summary = mlstim::session::SummariseResults(path, "P01");
            mlstim::SetLanguage(mlstim::Language::Japanese);
            for (const char* shown : c.shown)
                QVERIFY2(summary.text.contains(QString::fromUtf8(shown)), qPrintable(QString::fromUtf8(c.name) + ": " + summary.text));
            for (const char* notShown : c.notShown)
                QVERIFY2(!summary.text.contains(QString::fromUtf8(notShown)),
                         qPrintable(QString::fromUtf8(c.name) + ": " + summary.text));
            QVERIFY2(!summary.plot.isNull(), c.name);
            QCOMPARE(summary.plot.height(), 420 * c.plots);
        }
    }

    // The instruction asks politely, and the trial screen's gap between the
    // surfaces is the one the sidecar records.
    void instructionAndRecordedGap()
    {
        QVERIFY2(mlstim::session::RatingInstruction().endsWith(QStringLiteral("のどれかで評定してください。")),
                 qPrintable(mlstim::session::RatingInstruction()));
        OpenedSession opened(0);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(WaitUntilPainted(window));
        QVERIFY(window.session().record.surfaceGapPx.has_value());
        QCOMPARE(*window.session().record.surfaceGapPx, ShownGapPx(window));
        QCOMPARE(ShownGapPx(window), 24.0);
    }

    // With the session in English, its screens are in English.
    void screensInEnglish()
    {
        mlstim::SetLanguage(mlstim::Language::English);
        struct Restore {
            ~Restore() { mlstim::SetLanguage(mlstim::Language::Japanese); }
        } restore;
        OpenedSession opened(0);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString instruction = window.findChild<QLabel*>("InstructionText")->text();
        QVERIFY2(instruction.contains(QStringLiteral("Press Space to start")), qPrintable(instruction));
        QVERIFY2(instruction.contains(QStringLiteral("the test stimulus as “much longer”")), qPrintable(instruction));
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(RateWhenPainted(window, Qt::Key_2));
        QTest::keyClick(&window, Qt::Key_Backspace);
        QVERIFY(WaitUntilPainted(window));
        QCOMPARE(window.findChild<QPushButton*>("Rating1")->text(), QStringLiteral("1\nmuch longer"));
        QCOMPARE(window.findChild<QLabel*>("LeftCaption")->text(), QStringLiteral("Test stimulus"));
        QVERIFY(window.findChild<QLabel*>("NoticeText")->text().contains(QStringLiteral("trial 1 is withdrawn")));
        QTest::keyClick(&window, Qt::Key_Escape);
        window.findChild<QPushButton*>("EndButton")->click();
        const QString closing = window.findChild<QLabel*>("ClosingText")->text();
        QVERIFY2(closing.contains(QStringLiteral("0 of 3 trials are answered and saved")), qPrintable(closing));
        QVERIFY(window.findChild<QLabel*>("CloseKeys")->text().contains(QStringLiteral("Enter, Space or Esc")));
    }

    // Each method's one sentence on its trial, in English when asked for;
    // the rating's instruction comes back on a rating trial after them.
    void methodTasksInEnglish()
    {
        mlstim::SetLanguage(mlstim::Language::English);
        struct Restore {
            ~Restore() { mlstim::SetLanguage(mlstim::Language::Japanese); }
        } restore;
        OpenedSession opened(0, "label,method,min-length,max-length,step,comp-lengths\n"
                                "a,adjustment,100,200,7,\n"
                                "l,limits,140,150,10,\n"
                                "c,constant,,,,150\n"
                                "r,rating,,,,\n");
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString instruction = window.findChild<QLabel*>("InstructionText")->text();
        QVERIFY2(instruction.contains(QStringLiteral("the sentence above them says what to do")), qPrintable(instruction));
        QTest::keyClick(&window, Qt::Key_Space);
        const auto* task = window.findChild<QLabel*>("RatingInstruction");
        const struct {
            const char* sentence;
            std::vector<Qt::Key> keys;
        } trials[] = {
            {"7 with Shift), until it looks as long as the test figure's main line, then press Enter", {Qt::Key_Return}},
            {"1: shorter   2: equal   3: longer", {Qt::Key_3}},
            {"1: shorter   2: equal   3: longer", {Qt::Key_1}},
            {"Which line looks longer? ←: the left figure   →: the right figure", {Qt::Key_Right}},
            {"please rate the length of the test stimulus", {}},
        };
        for (const auto& trial : trials) {
            QVERIFY(WaitUntilPainted(window));
            QVERIFY2(task->text().contains(QString::fromUtf8(trial.sentence)), qPrintable(task->text()));
            QCOMPARE(window.findChild<QPushButton*>("Rating1")->isVisible(), trial.keys.empty());
            for (const Qt::Key key : trial.keys)
                QTest::keyClick(&window, key);
        }
        QCOMPARE(opened.rows().size(), std::size_t(4));
    }

    // A row's instruction shows under the standard one, as plain text; a
    // row without one shows no line (intervals of 0 ms: the next trial at
    // once).
    void rowInstructionUnderTheTask()
    {
        OpenedSession opened(0, "label,kind,comp-length,instruction\n"
                                "b,brentano,140,<b>左</b>の線分を判断してください\n"
                                "i,inward,140,\n");
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(WaitUntilPainted(window));
        const auto* line = window.findChild<QLabel*>("RowInstruction");
        QVERIFY(line);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QStringLiteral("<b>左</b>の線分を判断してください"));
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QVERIFY(window.findChild<QLabel*>("RatingInstruction")->text().contains(QStringLiteral("評定してください")));
        QTest::keyClick(&window, Qt::Key_4);
        QVERIFY(WaitUntilPainted(window));
        QVERIFY(!line->isVisible());
    }

    // The start dialog checks the plan and the participant before any
    // session opens, shows what is wrong and lets the user choose again.
    void startDialogRefusesThenOpens()
    {
        QTemporaryDir folder;
        const QString good = folder.filePath("good.csv");
        const QString bad = folder.filePath("bad.csv");
        std::ofstream(good.toStdString()) << "kind,comp-length\ninward,140\n";
        std::ofstream(bad.toStdString()) << "kind,comp-length\ninward,14O\n";

        mlstim::session::StartDialog dialog;
        dialog.show();
        auto* plan = dialog.findChild<QLineEdit*>("PlanEdit");
        auto* participant = dialog.findChild<QLineEdit*>("ParticipantEdit");
        auto* error = dialog.findChild<QLabel*>("ErrorText");
        const QString pitch = dialog.findChild<QLineEdit*>("PitchEdit")->placeholderText();
        QVERIFY2(pitch.contains(QStringLiteral("画面から取得した値")), qPrintable(pitch));
        struct Attempt {
            QString plan;
            QString participant;
            const char* message;
        };
        const Attempt refused[] = {
            {bad, "P01", "bad.csv: 2 行目, 列 'comp-length'"},
            {good, "P/01", "に使えるのは英字"},
            {folder.filePath("none.csv"), "P01", "none.csv"},
        };
        for (const Attempt& attempt : refused) {
            plan->setText(attempt.plan);
            participant->setText(attempt.participant);
            dialog.accept();
            QVERIFY(dialog.isVisible());
            QVERIFY(!dialog.started());
            QVERIFY2(error->isVisible() && error->text().contains(QString::fromUtf8(attempt.message)),
                     qPrintable(error->text()));
            QVERIFY(!QFileInfo::exists(folder.filePath("results")));
        }
        plan->setText(good);
        participant->setText("P01");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.started());
        QCOMPARE(dialog.started()->session.trials.size(), std::size_t(1));
        QVERIFY(QFileInfo::exists(folder.filePath("results/P01.good.csv")));
        QVERIFY(QFileInfo::exists(folder.filePath("results/P01.good.journal.csv")));
    }
};

QTEST_MAIN(SessionWindowTest)
#include "session_window_test.moc"
