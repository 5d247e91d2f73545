#include "language/messages.h"

#include "language/language.h"

namespace mlstim {

std::string NotAnIntegerMessage(std::string_view text)
{
    return "'" + std::string(text) + Say("' は整数ではありません", "' is not an integer");
}

} // namespace mlstim
