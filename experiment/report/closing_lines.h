#pragma once

#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// A figure's name for a participant's closing screen: the figure kind in
// the session's language followed by the fixed values the tables add to
// its name ("外向図形 fin-length=40" for the table's "outward fin-length=40").
std::string ClosingFigureName(std::int32_t kind, const std::string& tableName);

// What a participant learns of their own session on its closing screen,
// one line per figure and method: the PSE in px with its 95 % interval and
// the illusion in px and % of the main line with theirs, or the reason
// there is none. A rated series along comp-length gives its model's PSE
// where the model has one, labelled as the model's, and else the
// interpolated one, labelled so; every classic method gives the PSE its
// plot shows. The desktop's and the browser's closing screens both show
// these lines.
std::vector<std::string> ClosingLines(const Analysis& analysis, const std::string& participant);

} // namespace mlstim
