#pragma once

#include <Qt>

namespace mlstim::session {

// What a key means to the session, whatever screen is up: each screen acts on
// the commands it knows and ignores the rest.
struct KeyCommand {
    enum Kind { None, Rate, Withdraw, Pause, Start, Arrow, Accept };
    Kind kind = None;
    int rating = 0; // 1..7 with Rate: the category of that number
    int direction = 0; // with Arrow: -1 for ← and ↓, +1 for → and ↑
    bool coarse = false; // with Arrow: Shift held
    bool horizontal = false; // with Arrow: ← or →

    friend bool operator==(const KeyCommand&, const KeyCommand&) = default;
};

// Keys 1 to 7 of the main row or the keypad rate (and answer a limits
// trial: 1 shorter, 2 equal, 3 longer); Backspace withdraws the last
// rating, Escape pauses, Space starts; the arrow keys (with Shift: coarse)
// adjust a comparison or, ← and →, say which figure looks longer; Enter
// accepts an adjustment. A key held with Ctrl, Alt or Meta
// means nothing, so a shortcut of the desktop never rates by accident.
KeyCommand MapKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace mlstim::session
