/*
 * Turns a program's argument list into option values, flags and positional arguments, and builds
 * the version, help and error texts the programs share. Parsing applies the language first, then
 * rewrites the arguments into a form CLI11 reads unambiguously, sorts what CLI11 leaves over, and
 * hands the values to the callbacks at the end. Options have to be declared before parsing,
 * because the rewriting asks the declared ones whether an argument takes a value. CLI11's parse
 * errors leave here as UsageError.
 */
#include "tools/program_options.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "language/language.h"

#ifndef MLSTIM_VERSION
#error "MLSTIM_VERSION comes from CMake's project(VERSION ...)"
#endif

namespace mlstim {

namespace {

// The help's option column: the option and its value, padded to this width.
constexpr std::size_t OptionColumn = 26;

// Sets the language from --lang before anything else is read. A value that
// is neither ja nor en is refused in the language already set.
void SetLanguageFrom(const std::vector<std::string>& arguments)
{
    // The scan goes on after a match, so the last --lang wins, as it does in CLI11's own parse
    // below; an invalid earlier one is still refused. A --lang with nothing after it is passed
    // over here, and parse reports the lacking value.
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        std::string value;
        if (arguments[i] == "--lang" && i + 1 < arguments.size())
            value = arguments[++i];
        else if (arguments[i].starts_with("--lang="))
            value = arguments[i].substr(7);
        else
            continue;
        const std::optional<Language> language = ParseLanguage(value);
        if (!language)
            throw UsageError(Say("--lang には ja か en を指定してください ('" + value + "' ではなく)",
                                 "--lang takes ja or en, not '" + value + "'"));
        SetLanguage(*language);
    }
}

} // namespace

std::string UnknownOptionMessage(std::string_view option)
{
    const std::string quoted = "'" + std::string(option) + "'";
    return Say("不明なオプション " + quoted + " です", "unknown option " + quoted);
}

std::string_view ProjectVersion()
{
    return MLSTIM_VERSION;
}

std::string VersionText(std::string_view program)
{
    return std::string(program) + " " + std::string(ProjectVersion()) + "\n";
}

std::string UsagePrefix()
{
    return Say("使い方: ", "usage: ");
}

std::string OptionLine(const std::string& option, std::string_view text)
{
    std::string line = "  " + option;
    // At least one space follows the option, however long it is. "  --version" has 11 characters
    // and is padded to 28; a line already 32 long becomes 33, and its text starts further right.
    line.resize(std::max(line.size() + 1, OptionColumn + 2), ' ');
    line += text;
    return line + "\n";
}

std::string CommonOptionLines(std::string_view languageOf)
{
    return OptionLine("--lang LANG", std::string(languageOf) + Say(": ja (日本語) か en (英語) [ja]", ": ja or en [ja]")) +
           OptionLine("--version", Say("版を表示する", "show the version")) +
           OptionLine("--help", Say("このヘルプを表示する", "show this help"));
}

struct CommandLine::Parser {
    struct Value {
        CLI::Option* option;
        std::string name;
        // CLI11 writes the parsed text here; parse passes it on to take.
        std::string text;
        std::function<void(const std::string&)> take;
        Repeat repeat;
    };

    CLI::App app;
    // CLI11 holds each text by its address: each value stays where it was
    // made.
    std::vector<std::unique_ptr<Value>> values;
    bool help = false;
    bool version = false;
    std::string language;

    Parser()
    {
        // The programs print their own help, in the session's language.
        app.set_help_flag();
        // Unknown arguments then land in remaining() instead of raising an error, which lets parse
        // tell positionals from unknown options and honour passUnknown.
        app.allow_extras();
        app.add_flag("-h,--help", help);
        app.add_flag("--version", version);
        // Declared so that CLI11 consumes the option and its value; SetLanguageFrom has already
        // applied it, and this text is not read again.
        app.add_option("--lang", language)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    bool takesValue(const std::string& name) const
    {
        // --lang is declared in the constructor and has no entry in values, so it is tested by
        // name.
        return name == "--lang" || std::any_of(values.begin(), values.end(), [&](const auto& value) {
                   return value->option->check_name(name);
               });
    }
};

CommandLine::CommandLine()
    : m_parser(std::make_unique<Parser>())
{
}

CommandLine::~CommandLine() = default;

void CommandLine::value(const std::string& name, std::function<void(const std::string&)> take, Repeat repeat)
{
    auto value = std::make_unique<Parser::Value>();
    value->name = name;
    value->take = std::move(take);
    value->repeat = repeat;
    // TakeLast is set even for Repeat::Refused: CLI11 then accepts the repetition, and parse
    // refuses it by count() with a message in the session's language.
    value->option = m_parser->app.add_option(name, value->text)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    m_parser->values.push_back(std::move(value));
}

void CommandLine::flag(const std::string& name, bool& given)
{
    m_parser->app.add_flag(name, given);
}

CommandLine::Asked CommandLine::parse(const std::vector<std::string>& arguments, std::vector<std::string>& positionals,
                                      bool passUnknown)
{
    SetLanguageFrom(arguments);

    // CLI11 reads "--name=" as the option without a value, and would take
    // the next argument for it: each "--name=value" is handed over as two
    // arguments instead. The argument after an option that takes a value is
    // that value, whatever it looks like. After "--", nothing is an option.
    std::vector<std::string> options;
    // Kept away from CLI11 and from the unknown-option check, so a "-x" after the mark ends up as
    // a positional.
    std::vector<std::string> afterMark;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            afterMark.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        if (m_parser->takesValue(argument)) {
            if (i + 1 == arguments.size())
                throw UsageError(Say(argument + " には値が必要です", argument + " needs a value"));
            options.push_back(argument);
            options.push_back(arguments[++i]);
            continue;
        }
        // The split is at the first '=': "--name=a=b" gives "--name" and "a=b", and "--name="
        // gives "--name" and an empty text. Undeclared names are split too, so with passUnknown
        // they come back as two arguments.
        const std::size_t equals = argument.find('=');
        if (argument.starts_with("--") && equals != std::string::npos) {
            options.push_back(argument.substr(0, equals));
            options.push_back(argument.substr(equals + 1));
            continue;
        }
        options.push_back(argument);
    }

    // CLI11's parse on a vector takes its arguments from the back, so the first one has to stand
    // last.
    std::reverse(options.begin(), options.end());
    try {
        m_parser->app.parse(options);
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what());
    }

    positionals.clear();
    for (const std::string& rest : m_parser->app.remaining()) {
        // A lone "-" passes as a positional; a longer text starting with '-' is an option nobody
        // declared.
        if (!passUnknown && rest.size() > 1 && rest.front() == '-')
            throw UsageError(UnknownOptionMessage(rest));
        positionals.push_back(rest);
    }
    positionals.insert(positionals.end(), afterMark.begin(), afterMark.end());

    // Version wins over help, and both return before a callback runs, so values are not converted
    // for them. Flags are already set by then, and unknown options have already been refused.
    if (m_parser->version)
        return Asked::Version;
    if (m_parser->help)
        return Asked::Help;
    for (const auto& value : m_parser->values) {
        // An option that was not given leaves its callback uncalled, so the caller's default
        // stands.
        if (value->option->count() == 0)
            continue;
        // With "-o a -o b" the count is 2: Refused throws, while LastCounts hands over "b".
        // Callbacks of options declared earlier have already run when this throws.
        if (value->repeat == Repeat::Refused && value->option->count() > 1)
            throw UsageError(Say(value->name + " が 2 回以上あります", value->name + " given twice"));
        value->take(value->text);
    }
    return Asked::Run;
}

} // namespace mlstim
