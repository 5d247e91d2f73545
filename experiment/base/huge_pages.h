#pragma once

#include <cstddef>

namespace mlstim {

// Memory about to be written from start on, megabytes of it: where the
// system can, it is mapped in huge pages, one fault for 2 MiB rather than
// one for every 4 KiB (a fault costs over 10 µs on some virtual machines,
// more than writing the page). Only whole huge pages inside the memory are
// advised, which cannot harm it; a refusal leaves the pages as they were.
// Worth it only before the memory is first written.
void AdviseLongWrite(void* start, std::size_t bytes);

} // namespace mlstim
