// Run with QT_SCALE_FACTOR=2: a trial's stimuli must cover exactly 400 x 400
// device pixels each, one surface pixel to one device pixel.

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
};

QTEST_MAIN(SessionScaleTest)
#include "session_scale_test.moc"
