// The method of adjustment's pace on Qt's offscreen platform: the time from
// an arrow key to the comparison repainted at its new length (drawn anew by
// the core, shown one pixel to one device pixel), against one 16.7 ms
// display frame, and the core's drawing of the comparison alone within it;
// measured in the same run. The files go to a temporary folder in the
// working directory.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "bench/timings.h"
#include "app/stimulus_view.h"
#include "session/session_start.h"
#include "session/session_window.h"
#include "session/trial_screen.h"
#include "session/trial_stimuli.h"

namespace {

using namespace mlstim::bench;
constexpr double FrameMs = 1000.0 / 60.0;

// Counts the paint events of the comparison's view.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder(QDir::current().filePath("adjustment-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::cerr << "adjustment_bench: cannot make a folder in the working directory\n";
        return 1;
    }
    const std::string planPath = folder.filePath("plan.csv").toStdString();
    std::ofstream(planPath, std::ios::binary) << "label,method,kind,start-offset,min-length,max-length\n"
                                                 "out,adjustment,outward,30,1,400\n";
    mlstim::session::SessionOptions options;
    options.planPath = planPath;
    options.participant = "bench";
    options.seed = 1;
    auto started = mlstim::session::OpenSessionFor(options, *QGuiApplication::primaryScreen());
    const mlstim::PlanRow condition = started.plan.rows.at(0);
    mlstim::session::SessionWindow window(std::move(started.plan), std::move(started.session), 0);
    window.resize(1040, 820);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::keyClick(&window, Qt::Key_Space);
    while (!window.trialPainted())
        QApplication::processEvents();

    // The comparison stands on the right (the default side).
    PaintCounter counter;
    window.trialScreen()->rightView()->installEventFilter(&counter);
    std::vector<double> keyToPaint;
    for (int key = 0; key < 1000; ++key) {
        const int before = counter.paints;
        const auto start = Clock::now();
        QTest::keyClick(&window, key % 2 == 0 ? Qt::Key_Right : Qt::Key_Left, key % 4 < 2 ? Qt::NoModifier : Qt::ShiftModifier);
        while (counter.paints == before)
            QApplication::processEvents();
        keyToPaint.push_back(Milliseconds(Clock::now() - start));
    }

    std::vector<double> drawing;
    for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        const mlstim::Canvas comparison = mlstim::session::DrawComparisonAt(condition, 150 + i % 50);
        drawing.push_back(Milliseconds(Clock::now() - start));
        if (comparison.surface().width() == 0)
            return 1;
    }

    const Summary paint = Summarise(keyToPaint);
    const Summary draw = Summarise(drawing);
    std::printf("adjustment key to the comparison repainted, %zu keys:\n", keyToPaint.size());
    std::printf("  median %.3f ms = %.3f of a 16.7 ms frame; 95th percentile %.3f ms = %.3f frames; worst %.3f ms "
                "= %.3f frames\n",
                paint.median, paint.median / FrameMs, paint.p95, paint.p95 / FrameMs, paint.worst,
                paint.worst / FrameMs);
    std::printf("  of which the core's drawing of the comparison: median %.4f ms = %.5f of a frame\n", draw.median,
                draw.median / FrameMs);
    return 0;
}
