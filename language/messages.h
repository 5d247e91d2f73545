#pragma once

#include <string>
#include <string_view>

namespace mlstim {

// A field's text that is no integer, in the run's language ("'abc' is not an
// integer" with --lang en), for the command-line programs, plans and the
// browser, which say before it which field or column holds the text. (The
// window says it in Japanese whatever the language: StrToInt's own text.)
std::string NotAnIntegerMessage(std::string_view text);

// The message as the window's error box shows it, which the browser's
// stimulus page shows too: a full stop is appended unless the message is
// empty or ends in "." or in a character below it (control characters, the
// space and the punctuation from "!" to "-").
std::string ErrorBoxText(std::string_view message);

} // namespace mlstim
