#pragma once

#include <ostream>

#include "tools/render_options.h"

namespace mlstim {

// mlstim-render --plan: reads and checks the whole plan and every file name
// first, then draws each row and writes its files and the manifest into the
// output folder, each through the safe writer. Messages go to `errors`, and
// a progress line too when `errors` is a terminal (unless quiet). Returns
// the exit status: 1 for a plan or a file name that is not valid (nothing
// written), 2 for a bad --name pattern, 3 when a file cannot be written (the
// message says which files were written before it).
int RunBatch(const RenderRequest& request, std::ostream& errors, bool errorsIsTerminal);

} // namespace mlstim
