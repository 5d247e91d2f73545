#include "language/messages.h"

#include "language/language.h"

namespace mlstim {

std::string NotAnIntegerMessage(std::string_view text)
{
    return "'" + std::string(text) + Say("' は整数ではありません", "' is not an integer");
}

std::string ErrorBoxText(std::string_view message)
{
    // A character beyond ASCII ends in a byte above 0x7f in UTF-8, so the
    // last byte decides as the last character would.
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.')
        return std::string(message);
    return std::string(message) + '.';
}

} // namespace mlstim
