#pragma once

// The chart beside the report's opening table: the illusion on each figure
// by each method, a dot per method with its 95 % interval as a whisker,
// the figures side by side and the methods in the tables' order within
// each, 0 dotted. Its size does not grow with the number of participants.

#include <vector>

#include "experiment/report/answer.h"

namespace mlstim {

struct AnswerFigure {
    std::vector<AnswerRow> rows; // AnswerRows
};

} // namespace mlstim
