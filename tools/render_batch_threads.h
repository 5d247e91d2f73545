#pragma once

#include <cstddef>
#include <functional>

namespace mlstim {

// Runs task(0), task(1), ... task(count - 1) on `threads` threads, handing
// out the indices in order, and stops handing them out once a task returns
// false (the tasks already started finish). The calling thread meanwhile
// reports how many tasks have ended, each time that number changes.
//
// A batch gains twice: the drawing and encoding of several images share the
// processors, and while one task waits on the file system the others go on.
void RunTasks(std::size_t count, std::size_t threads, const std::function<bool(std::size_t)>& task,
              const std::function<void(std::size_t ended)>& progress);

} // namespace mlstim
