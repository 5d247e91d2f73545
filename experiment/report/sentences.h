#pragma once

#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// The group's results in words, as a lab report states them, one sentence
// per series ("outward: the illusion was +15.2 px, 95 % CI [11.0, 19.4],
// t(23) = 7.4, p < .001, dz = 1.5 ...") and one for the comparison, or why
// there is none.
std::vector<std::string> GroupSentences(const Analysis& analysis);

// Whether the methods agree, one sentence per figure measured by two or
// more methods: the pairs whose difference stands after Holm's adjustment
// over that figure's pairs (p < .05), or that none does.
std::vector<std::string> AgreementSentences(const Analysis& analysis);

} // namespace mlstim
