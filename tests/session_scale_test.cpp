// The session on a 1920 x 1080 screen at scale factor 2, 960 x 540 logical
// pixels: a trial's stimuli must cover exactly 400 x 400 device pixels each,
// one surface pixel to one device pixel, and every screen must fit around
// them.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "in_english.h"
#include "session_fixture.h"

using namespace session_testing;

namespace {

std::string PlanText(const QString& name)
{
    std::ifstream file(MLSTIM_PLANS_DIR "/" + name.toStdString() + ".csv", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

QString Where(const QWidget* widget, const QRect& box)
{
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(widget->objectName().isEmpty() ? QString::fromUtf8(widget->metaObject()->className())
                                            : widget->objectName())
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height());
}

// Whether the widget lies in a scrolled area, whose content may reach beyond
// the window by design.
bool Scrolled(const QWidget* widget)
{
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(above))
            return true;
    return false;
}

// Whether the widget shows something itself rather than hold others.
bool Shows(const QWidget* widget)
{
    const auto children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return std::none_of(children.begin(), children.end(), [](const QWidget* child) { return child->isVisible(); });
}

// The window covers the screen and asks for no more room than it has; every
// control of the screen it shows lies inside it, none covers another, and
// every text is shown whole: a wrapped label is as tall as its text needs at
// its width, any other label and each button as large as its text needs.
void VerifyScreenFits(const mlstim::session::SessionWindow& window)
{
    QCoreApplication::processEvents(); // the layout settles
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(window.geometry()), qPrintable(Where(&window, window.geometry())));
    const QSize demanded = window.minimumSizeHint().expandedTo(window.minimumSize());
    QVERIFY2(demanded.width() <= screen.width() && demanded.height() <= screen.height(),
             qPrintable(QStringLiteral("the window demands %1x%2").arg(demanded.width()).arg(demanded.height())));
    const QWidget* shown = window.findChild<QStackedWidget*>()->currentWidget();
    std::vector<std::pair<const QWidget*, QRect>> placed;
    for (const QWidget* widget : shown->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || Scrolled(widget))
            continue;
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QVERIFY2(window.rect().contains(box), qPrintable(Where(widget, box)));
        if (Shows(widget)) {
            for (const auto& [other, otherBox] : placed)
                QVERIFY2(!box.intersects(otherBox),
                         qPrintable(Where(widget, box) + QStringLiteral(" covers ") + Where(other, otherBox)));
            placed.emplace_back(widget, box);
        }
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->pixmap().isNull()) {
            const QSize needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width()))
                                                   : label->sizeHint();
            QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                     qPrintable(QStringLiteral("%1 needs %2x%3: %4")
                                    .arg(Where(label, box))
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(label->text())));
        }
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            const QSize needed = button->sizeHint();
            QVERIFY2(needed.width() <= button->width() && needed.height() <= button->height(),
                     qPrintable(QStringLiteral("%1 needs %2x%3: %4")
                                    .arg(Where(button, box))
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(button->text())));
        }
    }
}

} // namespace

class SessionScaleTest : public QObject {
    Q_OBJECT

private slots:
    // Every method's screens, in both languages, shown full screen as the
    // session shows them: the instruction, a trial with its task sentence
    // (and on a rating trial the seven buttons and a withdrawal's notice),
    // the pause and the closing screen.
    void screensFitTheScreen_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("english");
        for (const char* plan : {"comp-length", "adjustment", "limits", "constant", "staircase"})
            for (const bool english : {false, true})
                QTest::addRow("%s %s", plan, english ? "en" : "ja") << QString::fromUtf8(plan) << english;
    }

    void screensFitTheScreen()
    {
        QFETCH(QString, plan);
        QFETCH(bool, english);
        std::optional<mlstim::testing::InEnglish> inEnglish;
        if (english)
            inEnglish.emplace();
        const QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->geometry().size(), QSize(960, 540));
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        const std::string text = PlanText(plan);
        OpenedSession opened(0, text.c_str());
        auto& window = *opened.window;
        window.setGeometry(screen->geometry());
        window.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VerifyScreenFits(window);
        if (QTest::currentTestFailed())
            QFAIL("on the instruction screen");

        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(WaitUntilPainted(window));
        const bool rating = plan == QStringLiteral("comp-length");
        QCOMPARE(window.findChild<QPushButton*>("Rating7")->isVisible(), rating);
        VerifyScreenFits(window);
        if (QTest::currentTestFailed())
            QFAIL("on the first trial");
        for (QWidget* view : {static_cast<QWidget*>(window.trialScreen()->leftView()),
                              static_cast<QWidget*>(window.trialScreen()->rightView())})
            QCOMPARE(view->grab().toImage().size(), QSize(400, 400));
        QCOMPARE(ShownGapPx(window), 48.0);
        if (rating) {
            QTest::keyClick(&window, Qt::Key_4);
            QVERIFY(RateWhenPainted(window, Qt::Key_Backspace));
            QVERIFY(WaitUntilPainted(window));
            VerifyScreenFits(window);
            if (QTest::currentTestFailed())
                QFAIL("on a trial shown again after a withdrawal");
        }

        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(window.screen(), mlstim::session::SessionWindow::Screen::Paused);
        VerifyScreenFits(window);
        if (QTest::currentTestFailed())
            QFAIL("on the pause screen");
        window.findChild<QPushButton*>("EndButton")->click();
        QCOMPARE(window.screen(), mlstim::session::SessionWindow::Screen::Closing);
        VerifyScreenFits(window);
        if (QTest::currentTestFailed())
            QFAIL("on the closing screen");
    }

    void trialIsShownPixelForPixel()
    {
        OpenedSession opened(0);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        for (std::size_t trial = 0; trial < 2; ++trial) {
            for (QWidget* view : {static_cast<QWidget*>(window.trialScreen()->leftView()),
                                  static_cast<QWidget*>(window.trialScreen()->rightView())}) {
                const QImage grabbed = view->grab().toImage();
                QCOMPARE(grabbed.devicePixelRatio(), 2.0);
                QCOMPARE(grabbed.size(), QSize(400, 400));
            }
            VerifyTrialShown(window, trial);
            if (QTest::currentTestFailed())
                return;
            QTest::keyClick(&window, Qt::Key_4);
        }
    }

    // At scale 2, a 1920 x 1080 screen is 960 x 540 logical pixels: the
    // closing screen, plot and all, fits in it, its close button inside the
    // window, and it says which keys close it.
    void closingScreenFitsTheScreen()
    {
        OpenedSession opened(0, "kind,comp-length\ninward,140\ninward,150\ninward,160\n");
        auto& window = *opened.window;
        window.resize(960, 540);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        for (Qt::Key key : {Qt::Key_2, Qt::Key_4, Qt::Key_6})
            QVERIFY(RateWhenPainted(window, key));
        QCOMPARE(window.screen(), mlstim::session::SessionWindow::Screen::Closing);
        QCoreApplication::processEvents(); // the layout settles
        auto* plot = window.findChild<QLabel*>("ClosingPlot");
        QVERIFY(!plot->pixmap().isNull());
        QCOMPARE(window.size(), QSize(960, 540));
        // The plot is shown whole, shrunk to the room there is, not cut.
        const QSize shown = plot->pixmap().deviceIndependentSize().toSize();
        QVERIFY2(shown.width() <= plot->width() && shown.height() <= plot->height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(plot->width())
                                .arg(plot->height())));
        QVERIFY(shown.height() <= window.height() / 2);
        auto* close = window.findChild<QPushButton*>("CloseButton");
        const QRect button(close->mapTo(&window, QPoint(0, 0)), close->size());
        QVERIFY2(window.rect().contains(button), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                .arg(button.x())
                                                                .arg(button.y())
                                                                .arg(button.width())
                                                                .arg(button.height())));
        QVERIFY(close->isVisible());
        const QString keys = window.findChild<QLabel*>("CloseKeys")->text();
        QVERIFY2(keys.contains(QStringLiteral("Enter")) && keys.contains(QStringLiteral("Esc")), qPrintable(keys));
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    // The gap the sidecar records is the one laid out at this scale.
    void recordedGapAtScale()
    {
        OpenedSession opened(0);
        auto& window = *opened.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(WaitUntilPainted(window));
        QCOMPARE(ShownGapPx(window), 48.0);
        QCOMPARE(*window.session().record.surfaceGapPx, 48.0);
    }
};

int main(int argc, char** argv)
{
    // The offscreen platform with one 1920 x 1080 screen, at scale factor
    // 2, whoever runs the test.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" MLSTIM_FULL_HD_SCREEN);
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    SessionScaleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "session_scale_test.moc"
