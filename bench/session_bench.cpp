// The session's pace on Qt's offscreen platform: the time from a rating key
// to the next trial's stimuli painted, with no interval, against one 16 ms
// display frame; the durable append of one journal row (write and fsync)
// against the same row written without fsync and against the default
// 500 ms interval; and the ratings table with every trial rated: the part a
// rating waits for (making the table and handing it to the writer's thread)
// and its whole write on that thread, against the same durable append; all
// measured in the same run. The files go to a
// temporary folder in the working directory, so that fsync meets the disk
// the results would be written to.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "bench/timings.h"
#include "experiment/records/ratings_table.h"
#include "experiment/records/results_log.h"
#include "experiment/run/rating_row.h"
#include "session/session_start.h"
#include "session/session_window.h"

namespace {

using namespace mlstim::bench;
constexpr double FrameMs = 1000.0 / 60.0;
constexpr double DefaultIntervalMs = 500.0;

// A comparison-length series of both figure kinds, shown ten times each.
std::string BenchPlan()
{
    std::string plan = "label,kind,comp-length,repeats\n";
    for (const char* kind : {"inward", "outward"})
        for (int length = 110; length <= 190; length += 10)
            plan += std::string(kind) + " " + std::to_string(length) + "," + kind + "," + std::to_string(length)
                    + ",10\n";
    return plan;
}

mlstim::session::StartedSession OpenBenchSession(const QTemporaryDir& folder, const char* participant)
{
    const std::string planPath = folder.filePath("plan.csv").toStdString();
    std::ofstream(planPath, std::ios::binary) << BenchPlan();
    mlstim::session::SessionOptions options;
    options.planPath = planPath;
    options.participant = participant;
    options.seed = 1;
    options.sides = mlstim::SidePolicy::Alternate;
    return mlstim::session::OpenSessionFor(options, *QGuiApplication::primaryScreen());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder(QDir::current().filePath("session-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::cerr << "session_bench: cannot make a folder in the working directory\n";
        return 1;
    }

    // Rating key to the next trial painted: the append, the drawing of both
    // stimuli and the repaint, as the observer waits for them.
    auto started = OpenBenchSession(folder, "keys");
    const std::size_t trials = started.session.trials.size();
    mlstim::session::SessionWindow window(std::move(started.plan), std::move(started.session), 0);
    window.resize(1040, 820);
    int shown = 0;
    QObject::connect(&window, &mlstim::session::SessionWindow::trialShown, [&](int number) { shown = number; });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::keyClick(&window, Qt::Key_Space);
    while (shown != 1)
        QApplication::processEvents();
    std::vector<double> keyToPaint;
    for (std::size_t trial = 1; trial < trials; ++trial) {
        const auto start = Clock::now();
        QTest::keyClick(&window, Qt::Key_1 + static_cast<int>(trial % 7));
        while (shown != static_cast<int>(trial) + 1)
            QApplication::processEvents();
        keyToPaint.push_back(Milliseconds(Clock::now() - start));
    }

    // The append alone, against the same bytes written without fsync.
    auto appending = OpenBenchSession(folder, "append");
    const mlstim::ResultRow row
        = mlstim::MakeRatingRow(appending.plan, appending.session, 0, 4, 512, std::chrono::system_clock::now());
    const std::string line = mlstim::FormatResultRow(row);
    std::vector<double> durable;
    for (std::size_t i = 0; i < trials; ++i) {
        const auto start = Clock::now();
        appending.session.log.append(row);
        durable.push_back(Milliseconds(Clock::now() - start));
    }
    const std::string plainPath = folder.filePath("plain.csv").toStdString();
    const int plain = ::open(plainPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::vector<double> unflushed;
    for (std::size_t i = 0; i < trials; ++i) {
        const auto start = Clock::now();
        if (::write(plain, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 1;
        unflushed.push_back(Milliseconds(Clock::now() - start));
    }
    ::close(plain);

    // The ratings table of a session with every trial rated.
    for (std::size_t i = 0; i < trials; ++i) {
        mlstim::ResultRow rated = row;
        rated.trial = static_cast<std::int32_t>(i + 1);
        appending.session.ratings.add(rated, "bench", 0);
    }
    mlstim::RatingsTableWriter writer(folder.filePath("table.csv").toStdString());
    mlstim::RatingsTable tableRows(appending.session.ratings);
    std::vector<double> handOver;
    std::vector<double> tableWrite;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        tableRows.record(row);
        writer.post(tableRows.bytes());
        const auto posted = Clock::now();
        if (writer.flush())
            return 1;
        handOver.push_back(Milliseconds(posted - start));
        tableWrite.push_back(Milliseconds(Clock::now() - start));
    }

    const Summary paint = Summarise(keyToPaint);
    const Summary append = Summarise(durable);
    const Summary write = Summarise(unflushed);
    std::printf("rating key to next trial painted (interval 0), %zu trials:\n", keyToPaint.size());
    std::printf("  median %.3f ms = %.3f frames of 16.7 ms; 95th percentile %.3f ms = %.3f frames; worst %.3f ms\n",
                paint.median, paint.median / FrameMs, paint.p95, paint.p95 / FrameMs, paint.worst);
    std::printf("durable append of one %zu-byte row (write + fsync), %zu rows, in %s:\n", line.size(), durable.size(),
                qPrintable(QDir::currentPath()));
    std::printf("  median %.3f ms = %.1f x the write without fsync (%.4f ms) = %.5f of the 500 ms interval;\n"
                "  95th percentile %.3f ms; worst %.3f ms\n",
                append.median, append.median / write.median, write.median, append.median / DefaultIntervalMs,
                append.p95, append.worst);
    const Summary hand = Summarise(handOver);
    const Summary table = Summarise(tableWrite);
    std::printf("ratings table of %zu trials:\n", trials);
    std::printf("  made and handed to its thread (what a rating waits for): median %.3f ms = %.3f x the durable "
                "append;\n  written whole on its thread (safe writer): median %.3f ms = %.3f x the durable append "
                "= %.4f of the 500 ms interval\n",
                hand.median, hand.median / append.median, table.median, table.median / append.median,
                table.median / DefaultIntervalMs);
    return 0;
}
