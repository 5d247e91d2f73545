#pragma once

#include <Qt>

#include "experiment/run/run_keys.h"

namespace mlstim::session {

// What a Qt key means to the session (experiment/run/run_keys.h).

// Keys 1 to 7 of the main row or the keypad rate (and answer a limits
// trial: 1 shorter, 2 equal, 3 longer); Backspace withdraws the last
// rating, Escape pauses, Space starts; the arrow keys (with Shift: coarse)
// adjust a comparison or, ← and →, say which figure looks longer; Enter
// accepts an adjustment. A key held with Ctrl, Alt or Meta
// means nothing, so a shortcut of the desktop never rates by accident.
KeyCommand MapKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace mlstim::session
