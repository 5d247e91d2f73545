#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The answer a class asks first: how large the illusion is on each figure
// by each method read, across participants. One row per figure and method
// (the rating model's group figures as "rating"), figures in their order
// and methods in the tables' order within each; a method not read has no
// row. The report's opening table and its chart are made from these rows.
struct AnswerRow {
    std::string figure; // as the methods' tables name it
    ConditionKey condition; // comp-length 0
    std::string method;
    std::int32_t mainLength = 0;
    std::size_t n = 0; // participants with a PSE
    SampleResult pixels;
    SampleResult percent;
    std::optional<SampleResult> degrees; // where every participant's viewing is known
};
std::vector<AnswerRow> AnswerRows(const Analysis& analysis);

} // namespace mlstim
