#pragma once

#include <stdexcept>
#include <string>

namespace mlstim {

// An error whose message is exactly what the user reads (UTF-8). The core
// raises these and shows nothing; the window and the tools catch them in one
// place each.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field's text is not an integer.
class EConvertError : public Error {
public:
    using Error::Error;
};

} // namespace mlstim
