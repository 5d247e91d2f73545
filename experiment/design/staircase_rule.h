#pragma once

namespace mlstim {

// Whether a move (-1 shorter, +1 longer) reverses a track whose last move
// was `lastMove` (0: the track has not moved yet). A reversal is a change of
// direction between two moves, so a track's first move is never one,
// whichever side it starts on. The session's run state and the analysis's
// reading of a track both count by this rule.
constexpr bool StaircaseReversal(int lastMove, int move)
{
    return lastMove != 0 && move != lastMove;
}

} // namespace mlstim
