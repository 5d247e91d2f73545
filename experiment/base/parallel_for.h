#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace mlstim {

// Calls work(i, worker) for every i in [0, count), spread over the
// machine's cores (the calling thread takes part); worker, below
// ParallelWorkers(count), tells which thread makes the call, for work that
// gathers into one result per thread. The calls must be independent of each
// other; each writes its own result. Where no thread can be started (a
// single core, or a build without threads) every call runs on the calling
// thread. The first exception a call raises is raised again here once all
// threads have stopped; the calls not yet started are then skipped.
void ParallelFor(std::size_t count, const std::function<void(std::size_t index, std::size_t worker)>& work);

// The most threads ParallelFor(count, ...) uses: at least 1.
std::size_t ParallelWorkers(std::size_t count);

// Appends to the text what append(0, text) .. append(count - 1, text) make
// one after another, made on every core in batches of consecutive indices
// that are added in order as they are made, each copied once: for long
// outputs whose rows depend on nothing but their own data. A row's
// exception is raised again here; the text then holds the batches before
// its own.
void AppendInParallel(std::string& text, std::size_t count,
                      const std::function<void(std::size_t index, std::string& text)>& append);

} // namespace mlstim
