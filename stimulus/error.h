#pragma once

#include <stdexcept>
#include <string>

namespace mlstim {

// An error whose message is exactly what the user reads (UTF-8). The core
// raises these and shows nothing; the window and the tools catch them in one
// place each. A message may quote a text holding a NUL character, so readers
// take message(), which keeps it whole, rather than what(), which ends there.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message), m_message(message)
    {
    }
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// A field's text is not an integer.
class EConvertError : public Error {
public:
    using Error::Error;
};

} // namespace mlstim
