#pragma once

#include <array>
#include <cstdint>

#include "experiment/run/method_run.h"
#include "experiment/design/plan.h"
#include "experiment/design/staircase_rule.h"

namespace mlstim {

// One staircase trial: two interleaved tracks on the comparison length,
// track 1 starting start-offset above the main line (descending), track 2
// as far below (ascending), presented in turn (1, 2, 1, 2, ...; the one left
// once the other has ended). Each answer moves its track by the 1-up/1-down
// rule: "the comparison looks longer" shortens it by the track's step, "the
// test looks longer" lengthens it, never past min-length..max-length. A
// move against the track's last move is a reversal (StaircaseReversal): the
// step halves, rounding down, never below min-step, and the move is made
// with the new step. A track ends at `reversals` reversals or at
// `max-trials` presentations of its own; the trial ends when both have.
class StaircaseRun {
public:
    StaircaseRun(const MethodSettings& settings, std::int32_t mainLength);

    std::int32_t length() const { return m_tracks[m_current].length; }
    // The track presented now: 1 or 2.
    std::int32_t track() const { return static_cast<std::int32_t>(m_current) + 1; }
    std::int32_t presentation() const { return m_presentation; }
    bool finished() const { return m_tracks[0].ended && m_tracks[1].ended; }

    // The answer to the length shown (Comparison or Test): its record; the
    // run moves on. Call only while not finished.
    PresentationRecord answer(Answer answer);
    // Replays a recorded row. A track's first row recorded as a reversal
    // comes from a session that counted the first move against the track's
    // starting direction as one; the replay follows the record, so such a
    // session resumes where it stopped.
    void replay(const ResultRow& row);

    std::int32_t reversals(std::int32_t track) const { return m_tracks[static_cast<std::size_t>(track - 1)].reversals; }
    // Where a track (1 or 2) started.
    std::int32_t start(std::int32_t track) const { return m_tracks[static_cast<std::size_t>(track - 1)].start; }

private:
    struct Track {
        std::int32_t start = 0;
        std::int32_t length = 0;
        std::int32_t step = 0;       // the next move's step, before any halving
        std::int32_t stepToHere = 0; // the step that reached the length (0: the start)
        int lastMove = 0;            // -1 shorter, +1 longer, 0 before the first move
        std::int32_t reversals = 0;
        std::int32_t presentations = 0;
        bool ended = false;
    };

    PresentationRecord move(Answer answer, bool reversal);

    MethodSettings m_settings;
    std::array<Track, 2> m_tracks;
    std::size_t m_current = 0;
    std::int32_t m_presentation = 1;
};

} // namespace mlstim
