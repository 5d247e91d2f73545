#include "session/key_map.h"

namespace mlstim::session {

KeyCommand MapKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag and Shift only say where the key sits; Shift is kept
    // out of the keys' meaning because a layout may need it for a digit.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right:
    case Qt::Key_Up: {
        KeyCommand command{KeyCommand::Arrow};
        command.direction = key == Qt::Key_Left || key == Qt::Key_Down ? -1 : +1;
        command.coarse = (modifiers & Qt::ShiftModifier) != 0;
        command.horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
        return command;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return {KeyCommand::Accept};
    default:
        break;
    }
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
