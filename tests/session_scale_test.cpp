// Run with QT_SCALE_FACTOR=2: a trial's stimuli must cover exactly 400 x 400
// device pixels each, one surface pixel to one device pixel.

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "session_fixture.h"

using namespace session_testing;

class SessionScaleTest : public QObject {
    Q_OBJECT

private slots:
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

QTEST_MAIN(SessionScaleTest)
#include "session_scale_test.moc"
