/*
 * Asks the kernel to back a large buffer with huge pages, and does nothing where that advice isn't
 * defined.
 */
#include "experiment/base/huge_pages.h"

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace mlstim {

void AdviseLongWrite(void* start, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    // From 3 MiB with 4 MiB to write, from is 4 MiB and to is 6 MiB.
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + Huge - 1) & ~(Huge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(Huge - 1);
    if (to > from)
        static_cast<void>(::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE));
#else
    static_cast<void>(start);
    static_cast<void>(bytes);
#endif
}

} // namespace mlstim
