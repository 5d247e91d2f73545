#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mlstim {

// A command line that is not one the program understands. The message is in
// the session's language; each program prints it with its usage and exits
// with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message for an option the program does not know, the same in every
// program: unknown option '--colour'.
std::string UnknownOptionMessage(std::string_view option);

// The project's version, as CMake's project() states it, and the line that
// --version prints: "mlstim-render 1.0.0".
std::string_view ProjectVersion();
std::string VersionText(std::string_view program);

// The usage line's first word ("usage: " in English).
std::string UsagePrefix();

// The help's option column: "  --main-length TEXT" padded to a fixed width,
// then the text, then a line break. An empty option continues the text of
// the line before.
std::string OptionLine(const std::string& option, std::string_view text);

// The help's last three lines, the options every program takes: --lang,
// saying what the language is of (in the session's language), --version
// and --help.
std::string CommonOptionLines(std::string_view languageOf);

// The command line of one program, read by CLI11 (Debian's libcli11-dev).
// A program declares its options, then parses; the values are handed over
// as the texts given, and the program converts them with its own messages.
//
// Every program has --help (-h), --version and --lang ja|en. The language is
// set (SetLanguage) before anything else is looked at, so that every message
// after it, the usage errors included, is in that language.
//
// A value follows its option as the next argument, whatever it looks like
// ("--fill-gray -2", "--fill-gray ''"), or after '=' ("--fill-gray=-2"). An
// argument after "--" is never an option.
class CommandLine {
public:
    // What the command line asks for besides the program's options.
    enum class Asked { Run, Help, Version };
    // An option given more than once: the last one counts, or the command
    // line is refused.
    enum class Repeat { LastCounts, Refused };

    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // An option with a value; names as CLI11 takes them ("-o" or
    // "--output-dir"). take is called once parsing is done, in the order
    // the options were declared, with the value that counts.
    void value(const std::string& name, std::function<void(const std::string&)> take,
               Repeat repeat = Repeat::LastCounts);
    // An option without a value.
    void flag(const std::string& name, bool& given);

    // Parses the arguments after the program's name. Arguments that are not
    // options are returned in their order; an unknown option raises
    // UsageError, unless passUnknown is set: then it is returned with them
    // (the window hands such arguments on to Qt).
    Asked parse(const std::vector<std::string>& arguments, std::vector<std::string>& positionals,
                bool passUnknown = false);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};

} // namespace mlstim
