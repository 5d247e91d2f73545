// Run with QT_SCALE_FACTOR=2: the stimuli must still be shown one surface
// pixel to one device pixel, never resampled.

#include <QtTest>

#include "app/form1.h"
#include "app/stimulus_view.h"

class ScaleTest : public QObject {
    Q_OBJECT

private slots:
    void stimuliAreShownPixelForPixel()
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (const char* name : {"Image1", "Image2"}) {
            auto* view = form.findChild<StimulusView*>(name);
            QVERIFY(view);
            const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB888);
            QCOMPARE(shown.devicePixelRatio(), 2.0);
            QCOMPARE(shown.size(), QSize(800, 800));
            QImage corner = shown.copy(0, 0, 400, 400);
            corner.setDevicePixelRatio(1.0);
            QCOMPARE(corner, view->image());
        }
    }
};

QTEST_MAIN(ScaleTest)
#include "scale_test.moc"
