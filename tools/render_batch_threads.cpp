/*
 * Worker threads take indices from a shared counter and run the tasks unlocked, while the calling
 * thread sleeps on a condition variable and reports how many have ended. The counters and the stop
 * flag are touched only with the mutex held. The workers use these locals by reference, so they
 * are joined before the function returns.
 */
#include "tools/render_batch_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace mlstim {

void RunTasks(std::size_t count, std::size_t threads, const std::function<bool(std::size_t)>& task,
              const std::function<void(std::size_t ended)>& progress)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    std::size_t ended = 0;
    std::size_t running = 0;
    bool stopped = false;

    auto work = [&] {
        std::unique_lock lock(mutex);
        while (!stopped && next < count) {
            const std::size_t index = next++;
            ++running;
            lock.unlock();
            const bool ok = task(index);
            lock.lock();
            --running;
            ++ended;
            stopped = stopped || !ok;
            changed.notify_all();
        }
    };

    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads && i < count; ++i)
        workers.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        std::size_t reported = 0;
        for (;;) {
            // With a count of 0 the second half holds at once, so the loop ends without a call to
            // progress.
            changed.wait(lock, [&] { return ended != reported || ((stopped || next == count) && running == 0); });
            if (ended != reported) {
                reported = ended;
                // Reporting unlocked lets workers go on; several ends may merge into one report.
                lock.unlock();
                progress(reported);
                lock.lock();
                continue; // more may have ended meanwhile, the last of them too
            }
            if ((stopped || next == count) && running == 0)
                break;
        }
    }
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace mlstim
