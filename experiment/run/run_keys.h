#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "experiment/run/session_run.h"

namespace mlstim {

// What a key means to a session, whatever screen is up: each stage acts on
// the commands it knows and ignores the rest. The desktop window and the
// browser page each name their keys in their own way and hand the command
// to FeedKey, so that a key means the same in both.
struct KeyCommand {
    enum Kind { None, Rate, Withdraw, Pause, Start, Arrow, Accept };
    Kind kind = None;
    int rating = 0;          // 1..7 with Rate: the category of that number
    int direction = 0;       // with Arrow: -1 for ← and ↓, +1 for → and ↑
    bool coarse = false;     // with Arrow: Shift held
    bool horizontal = false; // with Arrow: ← or →

    friend bool operator==(const KeyCommand&, const KeyCommand&) = default;
};

// A browser's key by its KeyboardEvent.key name: "1".."7" rate (and answer a
// limits trial: 1 shorter, 2 equal, 3 longer), "Backspace" withdraws the
// last rating, "Escape" pauses, " " starts, the arrows ("ArrowLeft", ...;
// with Shift: coarse) adjust a comparison or, ← and →, say which figure
// looks longer, "Enter" accepts an adjustment. A key held with Ctrl, Alt or
// Meta means nothing, so a shortcut never rates by accident.
KeyCommand KeyFromName(std::string_view key, bool shift, bool otherModifier);

// What a command does on a presentation of another method than rating:
// moves an adjustment's comparison (direction -1 or +1, coarse with Shift),
// or answers (limits: 1 shorter, 2 equal, 3 longer; constant stimuli and
// the staircase: ← the left figure looks longer, → the right one, the
// comparison's side telling which figure that is; adjustment: Enter
// accepts), or nothing.
struct MethodKey {
    int direction = 0;
    bool coarse = false;
    std::optional<Answer> answer;
};
MethodKey MethodKeyOf(const KeyCommand& command, Method method, Side comparisonSide);

// Feeds the command to the run as the stage on the screen takes it, the
// response time counted from the moment the trial was painted. True when an
// adjustment key changed the comparison's length: the front end redraws it.
bool FeedKey(SessionRun& run, const KeyCommand& command, std::int64_t responseMs,
             std::chrono::system_clock::time_point when);

} // namespace mlstim
