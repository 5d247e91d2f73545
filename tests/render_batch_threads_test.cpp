// The batch's task runner: every task once, none after a failure is known,
// and a final progress report of all that ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/render_batch_threads.h"

namespace mlstim {
namespace {

TEST(RunTasks, RunsEveryTaskOnceAndReportsTheLastCount)
{
    for (const std::size_t threads : {1u, 3u, 8u}) {
        for (const std::size_t count : {0u, 1u, 5u, 200u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " tasks");
            std::vector<std::atomic<int>> runs(count);
            std::vector<std::size_t> reports;
            RunTasks(
                count, threads,
                [&](std::size_t index) {
                    ++runs[index];
                    return true;
                },
                [&](std::size_t ended) { reports.push_back(ended); });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i], 1) << "task " << i;
            if (count > 0) {
                ASSERT_FALSE(reports.empty());
                EXPECT_EQ(reports.back(), count);
            }
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        }
    }
}

// Tasks are handed out in order, so every task before the failing one has
// run; after it, one thread gives exactly nothing more, and several threads
// at most the few they took before the failure was recorded.
TEST(RunTasks, StopsHandingOutTasksAfterOneFails)
{
    for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::mutex mutex;
        std::vector<std::size_t> started;
        RunTasks(
            100, threads,
            [&](std::size_t index) {
                {
                    const std::lock_guard lock(mutex);
                    started.push_back(index);
                }
                // Slow enough that the other threads cannot run through the
                // rest while the failure is being recorded.
                if (index > 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return index != 10;
            },
            [](std::size_t) {});
        std::sort(started.begin(), started.end());
        ASSERT_GE(started.size(), 11u);
        for (std::size_t i = 0; i <= 10; ++i)
            EXPECT_EQ(started[i], i);
        if (threads == 1)
            EXPECT_EQ(started.size(), 11u);
        else
            EXPECT_LT(started.size(), 40u);
    }
}

} // namespace
} // namespace mlstim
