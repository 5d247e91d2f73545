#include "session/key_map.h"

namespace mlstim::session {

KeyCommand MapKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag and Shift only say where the key sits; Shift is kept
    // out of the keys' meaning because a layout may need it for a digit.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    if (key >= Qt::Key_1 && key <= Qt::Key_7)
        return {KeyCommand::Rate, key - Qt::Key_1 + 1};
    switch (key) {
    case Qt::Key_Backspace:
        return {KeyCommand::Withdraw};
    case Qt::Key_Escape:
        return {KeyCommand::Pause};
    case Qt::Key_Space:
        return {KeyCommand::Start};
    default:
        return {};
    }
}

} // namespace mlstim::session
