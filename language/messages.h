#pragma once

#include <string>
#include <string_view>

namespace mlstim {

// A field's text that is no integer, in the run's language ("'abc' is not an
// integer" with --lang en), for the command-line programs, plans and the
// browser, which say before it which field or column holds the text. (The
// window says it in Japanese whatever the language: StrToInt's own text.)
std::string NotAnIntegerMessage(std::string_view text);

} // namespace mlstim
