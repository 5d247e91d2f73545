#include "tools/render_options.h"

#include "stimulus/parameters.h"

namespace mlstim {

const char* const RenderUsage =
    "usage: mlstim-render [--FIELD TEXT]... [--kind KIND] [-o TEST.bmp] [--comparison-output COMPARISON.bmp]";

namespace {

// The help's option column: the option and its value, padded to this width.
constexpr std::size_t OptionColumn = 26;

std::string OptionLine(const std::string& option, std::string_view text)
{
    std::string line = "  " + option;
    line.resize(std::max(line.size() + 1, OptionColumn + 2), ' ');
    line += text;
    return line + "\n";
}

std::string KindChoices()
{
    std::string choices;
    for (const FigureKindName& kind : FigureKindNames)
        choices += std::to_string(kind.index) + " or " + std::string(kind.name) + ", ";
    choices.resize(choices.size() - 2);
    return choices;
}

std::int32_t ParseKind(const std::string& text)
{
    if (const auto kind = ParseFigureKind(text))
        return *kind;
    std::string names;
    for (const FigureKindName& kind : FigureKindNames)
        names += ", " + std::string(kind.name);
    throw UsageError("--kind takes 0..3" + names + " or an integer, not '" + text + "'");
}

} // namespace

std::string RenderHelp()
{
    std::string help =
        "Draws the Mueller-Lyer test stimulus and the comparison stimulus exactly as the\n"
        "mlstim window does, on fresh 400 x 400 surfaces, and writes them as 24-bit BMP files.\n"
        "\n"
        "Each field option takes the text that would stand in the window's field, and is\n"
        "converted just as the window converts it (for example 150, +150, $96, 0x96);\n"
        "an option left out keeps the field's initial text, shown in brackets.\n";
    for (const Parameter& parameter : Parameters) {
        help += OptionLine("--" + std::string(parameter.name) + " TEXT",
                           std::string(parameter.description) + " (" + std::string(parameter.field) + ") ["
                               + std::string(parameter.initialText) + "]");
    }
    help += OptionLine("--kind KIND", KindChoices() + ";");
    help += OptionLine("", "any other integer draws an empty test figure [" + FigureKindText(FigureKind::InwardOnly)
                               + "]");
    help += OptionLine("-o PATH", "write the test stimulus to PATH");
    help += OptionLine("--comparison-output PATH", "write the comparison stimulus to PATH");
    help += OptionLine("--help", "show this help");
    help += "Options take their value as the next argument or after '='. At least one output is needed.\n"
            "An existing file is replaced only once the new one is completely written.\n"
            "\n"
            "Exit status: 0 done; 1 a field is not an integer (its message on standard error,\n"
            "no file written); 2 bad usage; 3 a file could not be written (its path in the message).\n";
    return help;
}

RenderRequest ParseRenderArguments(const std::vector<std::string>& arguments)
{
    RenderRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (name == "--help" || name == "-h") {
            request.help = true;
            continue;
        }
        std::optional<std::string> value;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const Parameter* field = name.starts_with("--") ? FindParameter(std::string_view(name).substr(2)) : nullptr;
        const bool known = field || name == "--kind" || name == "-o" || name == "--comparison-output";
        if (!known)
            throw UsageError("unknown option '" + name + "'");
        if (!value) {
            if (i + 1 >= arguments.size())
                throw UsageError("option '" + name + "' needs a value");
            value = arguments[++i];
        }

        if (field)
            request.fields.*field->text = *value;
        else if (name == "--kind")
            request.figureKind = ParseKind(*value);
        else if (name == "-o")
            request.testOutput = *value;
        else
            request.comparisonOutput = *value;
    }
    if (!request.help && !request.testOutput && !request.comparisonOutput)
        throw UsageError("nothing to write: give -o PATH or --comparison-output PATH");
    return request;
}

} // namespace mlstim
