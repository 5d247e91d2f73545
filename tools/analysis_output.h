#pragma once

// mlstim-analyze's output folder: the summary files, the plots and
// report.html, written whole or not at all. A function of its own so that
// the benchmark (bench/analyze_bench.cpp) times exactly what the program
// writes.

#include <functional>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"
#include "experiment/report/summary_files.h"

namespace mlstim {

struct WrittenOutputs {
    std::vector<std::string> paths;    // each file where it now is
    std::vector<std::string> warnings; // from putting the folder in place
};

// Writes every output of the analysis into `folder`: the summary files, the
// pooled plots (and each participant's when `participantPlots`), the group
// plot, the overview of the methods, the classic methods' plots,
// report.html, and with `handouts` each participant's page. Calls `waiting` when
// another run is writing there. Raises Error naming the file where it was
// to be; a failure leaves the folder as the last run left it.
WrittenOutputs WriteAnalysisOutputs(const Analysis& analysis, const AnalysisTexts& texts, const std::string& folder,
                                    bool participantPlots, bool handouts, const std::function<void()>& waiting);

} // namespace mlstim
