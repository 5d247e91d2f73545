#pragma once

// A session opened on a small plan in a temporary folder, for the tests of
// the session window, and the pixels a trial must show.

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/stimulus_view.h"
#include "experiment/records/results_reader.h"
#include "session/session_start.h"
#include "session/session_window.h"
#include "session/trial_screen.h"
#include "stimulus/draw_stimuli.h"

namespace session_testing {

// Three conditions of different kinds and comparisons, shown in the plan's
// order with the comparison alternating sides: right, left, right.
inline const char* const ThreeKindsPlan = "label,kind,main-length,comp-length,fin-angle,repeats\n"
                                          "inward 140,inward,150,140,30,1\n"
                                          "outward 160,outward,150,160,20,1\n"
                                          "brentano 130,brentano,120,130,30,1\n";

struct OpenedSession {
    QTemporaryDir folder;
    std::string planPath;
    std::unique_ptr<mlstim::session::SessionWindow> window;

    explicit OpenedSession(int intervalMs, const char* plan = ThreeKindsPlan)
    {
        planPath = folder.filePath("plan.csv").toStdString();
        std::ofstream(planPath, std::ios::binary) << plan;
        mlstim::session::SessionOptions options;
        options.planPath = planPath;
        options.participant = "P01";
        options.order = mlstim::TrialOrder::Fixed;
        options.sides = mlstim::SidePolicy::Alternate;
        options.seed = 1;
        options.pixelPitchMm = 0.25;
        auto started = mlstim::session::OpenSessionFor(options, *QGuiApplication::primaryScreen());
        window = std::make_unique<mlstim::session::SessionWindow>(std::move(started.plan), std::move(started.session),
                                                                 intervalMs);
        window->resize(1040, 820);
    }

    const std::string& journalPath() const { return window->session().journalPath; }
    const std::string& tablePath() const { return window->session().tablePath; }

    // The journal's rows (every rating and withdrawal), read back by the
    // results reader; or the ratings table's.
    std::vector<mlstim::ResultRow> rows(bool table = false) const
    {
        std::vector<mlstim::ResultRow> read;
        mlstim::ReadResults(table ? tablePath() : journalPath(),
                            [&](const mlstim::ResultRow& row, std::int64_t) { read.push_back(row); });
        return read;
    }
};

// Waits until the trial's stimuli are painted, when a rating counts.
inline bool WaitUntilPainted(const mlstim::session::SessionWindow& window)
{
    return QTest::qWaitFor([&] { return window.trialPainted(); }, 5000);
}

// Rates the trial on the screen once it is painted, as an observer would.
inline bool RateWhenPainted(mlstim::session::SessionWindow& window, Qt::Key key,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!WaitUntilPainted(window))
        return false;
    QTest::keyClick(&window, key, modifiers);
    return true;
}

inline QImage ImageOf(const mlstim::Surface& surface)
{
    return QImage(reinterpret_cast<const uchar*>(surface.row(0)), surface.width(), surface.height(),
                  surface.width() * 4, QImage::Format_RGBX8888)
        .convertToFormat(QImage::Format_RGB888);
}

// What the screen shows of a view: its grab in device pixels, the surface's
// 400 x 400 from the top-left corner.
inline QImage ShownPixels(QWidget* view)
{
    QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB888);
    shown.setDevicePixelRatio(1.0);
    return shown.copy(0, 0, mlstim::Surface::StimulusSize, mlstim::Surface::StimulusSize);
}

// The test stimulus and the comparison of a plan row as the drawing core
// makes them from its texts on fresh surfaces.
struct CoreDrawing {
    QImage test;
    QImage comparison;
};

inline CoreDrawing DrawnByCore(const mlstim::PlanRow& row)
{
    mlstim::Canvas image1;
    mlstim::Canvas image2;
    mlstim::DrawTestStimulus(image1, image2, row.texts, row.kind);
    return {ImageOf(image1.surface()), ImageOf(image2.surface())};
}

// The gap between the two surfaces as the trial screen lays them out, in
// device pixels: from the right edge of the left surface's 400 pixels to the
// left edge of the right surface.
inline double ShownGapPx(const mlstim::session::SessionWindow& window)
{
    const QWidget* left = window.trialScreen()->leftView();
    const QWidget* right = window.trialScreen()->rightView();
    const int logical = right->mapTo(&window, QPoint(0, 0)).x() - left->mapTo(&window, QPoint(0, 0)).x();
    return logical * window.devicePixelRatioF() - mlstim::Surface::StimulusSize;
}

// The trial at index `trial` is on the screen, each stimulus on its side,
// exactly as the core draws it, shown one pixel to one device pixel.
inline void VerifyTrialShown(const mlstim::session::SessionWindow& window, std::size_t trial)
{
    const mlstim::Trial& shown = window.session().trials.at(trial);
    const CoreDrawing expected = DrawnByCore(window.plan().rows.at(shown.condition));
    const bool comparisonRight = shown.comparisonSide == mlstim::Side::Right;
    QCOMPARE(window.screen(), mlstim::session::SessionWindow::Screen::Trial);
    QCOMPARE(window.trialIndex(), trial);
    mlstim::session::TrialScreen* screen = window.trialScreen();
    QVERIFY(ShownPixels(screen->leftView()) == (comparisonRight ? expected.test : expected.comparison));
    QVERIFY(ShownPixels(screen->rightView()) == (comparisonRight ? expected.comparison : expected.test));
}

// A trial of another method than rating is on the screen: the test as the
// core draws it, the comparison at `compLength` as the core draws it, each on
// its side, one pixel to one device pixel.
inline void VerifyPresentationShown(const mlstim::session::SessionWindow& window, std::size_t trial,
                                    std::int32_t compLength)
{
    const mlstim::Trial& shown = window.session().trials.at(trial);
    mlstim::PlanRow row = window.plan().rows.at(shown.condition);
    row.texts.compLength = std::to_string(compLength);
    const CoreDrawing expected = DrawnByCore(row);
    const bool comparisonRight = shown.comparisonSide == mlstim::Side::Right;
    QCOMPARE(window.screen(), mlstim::session::SessionWindow::Screen::Trial);
    QCOMPARE(window.trialIndex(), trial);
    mlstim::session::TrialScreen* screen = window.trialScreen();
    QVERIFY(ShownPixels(screen->leftView()) == (comparisonRight ? expected.test : expected.comparison));
    QVERIFY(ShownPixels(screen->rightView()) == (comparisonRight ? expected.comparison : expected.test));
}

} // namespace session_testing
