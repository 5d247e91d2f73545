#pragma once

#include <Qt>

namespace mlstim::session {

// What a key means to the session, whatever screen is up: each screen acts on
// the commands it knows and ignores the rest.
struct KeyCommand {
    enum Kind { None, Rate, Withdraw, Pause, Start };
    Kind kind = None;
    int rating = 0; // 1..7 with Rate: the category of that number

    friend bool operator==(const KeyCommand&, const KeyCommand&) = default;
};

// Keys 1 to 7 of the main row or the keypad rate; Backspace withdraws the
// last rating, Escape pauses, Space starts. A key held with Ctrl, Alt or Meta
// means nothing, so a shortcut of the desktop never rates by accident.
KeyCommand MapKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace mlstim::session
