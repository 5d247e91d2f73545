#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace mlstim {

// Where a fault of a file lies: the file's path, the line (the first is 1;
// 0 for the file as a whole) and the column (a name, a number, or none).
struct ErrorPlace {
    std::string file;
    std::int64_t line = 0;
    std::string column;
};

// An error whose message is exactly what the user reads (UTF-8). The core
// raises these and shows nothing; the window and the tools catch them in one
// place each. A message may quote a text holding a NUL character, so readers
// take message(), which keeps it whole, rather than what(), which ends there.
//
// A fault of a file (a plan, a results file, a file that cannot be read)
// also carries its place, and the detail: the fault without the place, as a
// front end that shows the place its own way (a dialog's field, a table)
// needs it. The message is then the place and the detail in the one form
// each kind of file states them.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message), m_message(message), m_detail(message)
    {
    }
    Error(const std::string& message, ErrorPlace place, std::string detail)
        : std::runtime_error(message), m_message(message), m_place(std::move(place)), m_detail(std::move(detail))
    {
    }

    const std::string& message() const { return m_message; }
    const std::string& file() const { return m_place.file; }  // "" when no file is at fault
    std::int64_t line() const { return m_place.line; }        // 0: no line
    const std::string& column() const { return m_place.column; }
    const std::string& detail() const { return m_detail; }

private:
    std::string m_message;
    ErrorPlace m_place;
    std::string m_detail;
};

// A field's text is not an integer.
class EConvertError : public Error {
public:
    using Error::Error;
};

} // namespace mlstim
