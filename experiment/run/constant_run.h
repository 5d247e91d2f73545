#pragma once

#include <cstdint>

#include "experiment/run/method_run.h"

namespace mlstim {

// One trial of constant stimuli: the comparison at the trial's length, and
// one answer, which looks longer: the comparison or the test's main line.
class ConstantRun {
public:
    explicit ConstantRun(std::int32_t compLength)
        : m_length(compLength)
    {
    }

    std::int32_t length() const { return m_length; }
    bool finished() const { return m_finished; }
    PresentationRecord answer(Answer answer);
    void replay(const ResultRow& row);

private:
    std::int32_t m_length;
    bool m_finished = false;
};

} // namespace mlstim
