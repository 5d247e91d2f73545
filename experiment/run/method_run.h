#pragma once

#include <cstdint>
#include <string>

#include "experiment/design/method.h"
#include "experiment/records/results_row.h"
#include "stimulus/error.h"

namespace mlstim {

// What one presentation of a method's trial records, beyond the condition
// and the trial: the fields of its results row (experiment/results_row.h).
struct PresentationRecord {
    std::int32_t compLength = 0; // the comparison length presented (adjustment: the setting)
    std::int32_t presentation = 1;
    std::int32_t series = 0;
    std::string direction;
    std::int32_t startLength = 0;
    Answer answer = Answer::Accepted;
    std::int32_t changes = 0;
    bool reversal = false;
    std::int32_t step = 0;

    friend bool operator==(const PresentationRecord&, const PresentationRecord&) = default;
};

// A recorded row that the run state, replaying the trial's rows, would not
// have recorded there (another length, a presentation out of order, an
// answer of another method): the journal does not belong to this plan.
class ReplayError : public Error {
public:
    using Error::Error;
};

// The presentation's length and answer as a results row records them;
// raises ReplayError when the row is not what the run presents next, or not
// of the run's method.
void CheckReplayed(const ResultRow& row, std::int32_t presentation, std::int32_t compLength);
Answer ReplayedAnswer(const ResultRow& row, Method method);
// A recorded row after the trial had ended.
[[noreturn]] void ReplayedPastTheEnd(const ResultRow& row);

} // namespace mlstim
