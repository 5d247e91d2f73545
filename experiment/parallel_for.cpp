#include "experiment/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace mlstim {

namespace {

// Memory about to be written from start to end, megabytes of it: where the
// system can, it maps it in huge pages, one fault for 2 MiB rather than one
// for every 4 KiB (a fault costs over 10 µs on some virtual machines, more
// than writing the page).
void AdviseLongWrite(char* start, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + Huge - 1) & ~(Huge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(Huge - 1);
    // Only whole huge pages inside the memory, which the advice cannot
    // harm; a refusal leaves the pages as they were.
    if (to > from)
        static_cast<void>(::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE));
#else
    static_cast<void>(start);
    static_cast<void>(bytes);
#endif
}

} // namespace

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
    // A few runs per thread even out rows of unequal length. Each run's
    // text is kept in chunks of about 64 KiB rather than one growing
    // string, which would copy itself at every doubling: the chunks are
    // written once, copied once, and their memory serves the next chunks.
    constexpr std::size_t Chunk = 64 * 1024;
    const std::size_t runs = std::min(count, ParallelWorkers(count) * 8);
    std::vector<std::vector<std::string>> parts(runs);
    ParallelFor(runs, [&](std::size_t run, std::size_t) {
        std::vector<std::string>& chunks = parts[run];
        std::string chunk;
        chunk.reserve(Chunk + Chunk / 4);
        for (std::size_t i = count * run / runs; i < count * (run + 1) / runs; ++i) {
            append(i, chunk);
            if (chunk.size() >= Chunk) {
                chunks.push_back(std::move(chunk));
                chunk = std::string();
                chunk.reserve(Chunk + Chunk / 4);
            }
        }
        if (!chunk.empty())
            chunks.push_back(std::move(chunk));
    });
    std::size_t size = 0;
    for (const std::vector<std::string>& chunks : parts) {
        for (const std::string& chunk : chunks)
            size += chunk.size();
    }
    // Room for a tail as well, so that the lines a caller adds after these
    // do not move the whole text again.
    text.reserve(text.size() + size + size / 16);
    AdviseLongWrite(text.data() + text.size(), text.capacity() - text.size());
    for (std::vector<std::string>& chunks : parts) {
        for (std::string& chunk : chunks) {
            text += chunk;
            // Freed as soon as copied: the text grows into what the chunks
            // leave.
            std::string().swap(chunk);
        }
    }
}

} // namespace mlstim
