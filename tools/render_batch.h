#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "tools/render_options.h"

namespace mlstim {

// Enough threads to keep both processors drawing and encoding while some wait
// on the file system; more gain nothing.
inline constexpr std::size_t BatchThreads = 8;

// The files are committed, flushed and renamed into place, whenever this
// many files or bytes wait, while the other threads go on drawing. A run
// killed part-way loses at most the chunk being committed and the next one,
// filling meanwhile (a thread that finds a chunk due waits for the commit
// in progress), and leaves only their temporary files. A chunk is large
// enough that its one flush of the file system costs little per file.
inline constexpr std::size_t BatchChunkFiles = 256;
inline constexpr std::uint64_t BatchChunkBytes = std::uint64_t{32} << 20; // 70 BMP files

// mlstim-render --plan: reads and checks the whole plan and every file name
// first, then draws each row and writes its files and the manifest into the
// output folder, each through the safe writer. Messages go to `errors`, and
// a progress line too when `errors` is a terminal (unless quiet). Returns
// the exit status: 1 for a plan or a file name that is not valid (nothing
// written), 2 for a bad --name pattern, 3 when a file cannot be written (the
// message says which files were written before it).
int RunBatch(const RenderRequest& request, std::ostream& errors, bool errorsIsTerminal);

} // namespace mlstim
