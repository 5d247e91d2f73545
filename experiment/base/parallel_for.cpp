#include "experiment/base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mlstim {

std::size_t ParallelWorkers(std::size_t count)
{
    return std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), count));
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t index, std::size_t worker)>& work)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto run = [&](std::size_t worker) {
        for (std::size_t i = next++; i < count && !stop; i = next++) {
            try {
                work(i, worker);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = ParallelWorkers(count);
    try {
        for (std::size_t worker = 1; worker < wanted; ++worker)
            helpers.emplace_back(run, worker);
    } catch (const std::system_error&) {
        // Fewer helpers, or none: the calling thread does the rest.
    }
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

void AppendInParallel(std::string& text, std::size_t count,
                      const std::function<void(std::size_t index, std::string& text)>& append)
{
    // The rows are made in batches of consecutive indices, handed out in
    // order. Each thread makes its batch in a buffer of its own, reused from
    // batch to batch (so it stays in the cache and costs no new memory),
    // then waits for the batch before it to be in the text and adds its
    // own. The threads take turns: while one adds, the other goes on making.
    const std::size_t workers = ParallelWorkers(count);
    const std::size_t batches = std::min(count, workers * 128);
    std::vector<std::string> buffers(workers);
    std::mutex lock;
    std::condition_variable turn;
    std::size_t added = 0;  // batches in the text
    bool failed = false;    // a row failed: the batches after it never come
    const std::size_t start = text.size();
    ParallelFor(batches, [&](std::size_t batch, std::size_t worker) {
        std::string& rows = buffers[worker];
        rows.clear();
        try {
            for (std::size_t i = count * batch / batches; i < count * (batch + 1) / batches; ++i)
                append(i, rows);
        } catch (...) {
            const std::lock_guard hold(lock);
            failed = true;
            turn.notify_all();
            throw;
        }
        std::unique_lock hold(lock);
        turn.wait(hold, [&] { return added == batch || failed; });
        if (failed)
            return;
        // Room for every batch at the length of those made so far, and a
        // sixteenth more, made at the first batch and whenever the room
        // runs out (then at least half as much again): the rows are mostly
        // alike, and the room not written costs no memory.
        const bool full = text.capacity() - text.size() < rows.size();
        if (batch == 0 || full) {
            const std::size_t expected = (text.size() - start + rows.size()) / (batch + 1) * batches;
            text.reserve(std::max({start + expected + expected / 16, full ? text.capacity() / 2 * 3 : 0,
                                   text.size() + rows.size()}));
        }
        text += rows;
        ++added;
        turn.notify_all();
    });
}

} // namespace mlstim
