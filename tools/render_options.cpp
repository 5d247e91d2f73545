#include "tools/render_options.h"

#include <map>
#include <optional>
#include <set>

#include "stimulus/parameters.h"
#include "stimulus/str_to_decimal.h"

namespace mlstim {

const char* const RenderUsage =
    "usage: mlstim-render [--FIELD TEXT]... [--kind KIND] [-o TEST.bmp] [--comparison-output COMPARISON.bmp]\n"
    "                     [--format bmp|png]\n"
    "       mlstim-render --plan PLAN.csv --output-dir DIR [--name PATTERN] [--comparison] [--format bmp|png]\n"
    "                     [--quiet]\n"
    "       mlstim-render --describe [--FIELD TEXT]... [--kind KIND] [--plan PLAN.csv]\n"
    "                     [--pixel-pitch MM [--viewing-distance CM]]";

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

ImageFormat ParseFormat(const std::string& text)
{
    if (const auto format = ParseImageFormat(text))
        return *format;
    throw UsageError("--format takes bmp or png, not '" + text + "'");
}

// A length for the physical sizes: a positive decimal number.
double ParsePositive(const std::string& name, const std::string& text)
{
    if (const std::optional<double> value = TryStrToPositiveDecimal(text))
        return *value;
    throw UsageError(name + " takes a positive number, not '" + text + "'");
}

// The options that belong together, checked once all are read.
void CheckCombination(const RenderRequest& request, bool fieldsGiven)
{
    const bool writesFiles = request.testOutput || request.comparisonOutput;
    const bool batchOnly = request.outputDir || request.namePattern != RenderRequest{}.namePattern
                           || request.withComparison || request.quiet;
    if (request.describe) {
        if (writesFiles || batchOnly || request.format)
            throw UsageError("--describe writes no image: give no output, --output-dir, --name, --comparison, "
                             "--format or --quiet");
        if (request.plan && fieldsGiven)
            throw UsageError("--plan takes every field and the kind from the plan: give no field option or --kind");
        if (request.viewingDistanceCm && !request.pixelPitchMm)
            throw UsageError("--viewing-distance needs --pixel-pitch");
        return;
    }
    if (request.pixelPitchMm || request.viewingDistanceCm)
        throw UsageError("--pixel-pitch and --viewing-distance belong to --describe");
    if (request.plan) {
        if (!request.outputDir)
            throw UsageError("--plan needs --output-dir DIR");
        if (writesFiles || fieldsGiven)
            throw UsageError("--plan takes every field and the kind from the plan and names the files itself: "
                             "give no field option, --kind, -o or --comparison-output");
        return;
    }
    if (batchOnly)
        throw UsageError("--output-dir, --name, --comparison and --quiet belong to --plan");
    if (!writesFiles)
        throw UsageError("nothing to write: give -o PATH or --comparison-output PATH");
}

} // namespace

std::string RenderHelp()
{
    std::string help =
        "Draws the Mueller-Lyer test stimulus and the comparison stimulus exactly as the\n"
        "mlstim window does, on fresh 400 x 400 surfaces, and writes them as 24-bit BMP or\n"
        "8-bit RGB PNG files.\n"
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
    help += OptionLine("--format FORMAT", "bmp or png for every file written; by default a name ending");
    help += OptionLine("", "in .png gives an 8-bit RGB PNG and any other name a 24-bit BMP");
    help += "\n"
            "Batch: every row of a plan file (the format mlstim-session reads) drawn into a folder.\n";
    help += OptionLine("--plan PATH", "the plan; checked whole before any file is written");
    help += OptionLine("--output-dir DIR", "the folder for the files and manifest.csv (made if missing)");
    help += OptionLine("--name PATTERN", "file names; {COLUMN} stands for a plan column's text (any");
    help += OptionLine("", "parameter, kind, label, repeats) and {line} for the row's line");
    help += OptionLine("", "in the plan, the header being line 1 [{line}-{kind}.png]");
    help += OptionLine("--comparison", "each row's comparison too, named NAME-comparison.EXT");
    help += OptionLine("--quiet", "no progress line (shown only when standard error is a terminal)");
    help += "The rows' repeats are ignored. manifest.csv lists every file with the plan line, the\n"
            "label, every field's text and value, its SHA-256 and the main line's first and last\n"
            "column and row. A name that two files share or that leaves the folder (a separator,\n"
            "'.' or '..') is refused before anything is written.\n"
            "\n"
            "Describe: the converted fields and the drawing's layout as JSON, no image written.\n";
    help += OptionLine("--describe", "one JSON object; with --plan one line per row");
    help += OptionLine("--pixel-pitch MM", "the screen's pixel size: sizes in millimetres and degrees too");
    help += OptionLine("--viewing-distance CM", "the eye's distance from the screen for the degrees [57]");
    help += OptionLine("--help", "show this help");
    help += "\n"
            "Options take their value as the next argument or after '='.\n"
            "An existing file is replaced only once the new one is completely written.\n"
            "\n"
            "Exit status: 0 done; 1 a field is not an integer, the plan is not valid or a file name\n"
            "from it is refused (the message on standard error, no file written); 2 bad usage;\n"
            "3 a file could not be written (its path in the message, and in a batch the files that\n"
            "were written, each complete).\n";
    return help;
}

RenderRequest ParseRenderArguments(const std::vector<std::string>& arguments)
{
    RenderRequest request;
    bool fieldsGiven = false;
    const std::map<std::string, bool*> flags{
        {"--comparison", &request.withComparison},
        {"--quiet", &request.quiet},
        {"--describe", &request.describe},
    };
    const std::set<std::string> valued{"--kind",       "-o",     "--comparison-output", "--format",      "--plan",
                                       "--output-dir", "--name", "--pixel-pitch",       "--viewing-distance"};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (name == "--help" || name == "-h") {
            request.help = true;
            continue;
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        std::optional<std::string> value;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const Parameter* field = name.starts_with("--") ? FindParameter(std::string_view(name).substr(2)) : nullptr;
        const bool known = field || valued.contains(name);
        if (!known)
            throw UsageError("unknown option '" + name + "'");
        if (!value) {
            if (i + 1 >= arguments.size())
                throw UsageError("option '" + name + "' needs a value");
            value = arguments[++i];
        }

        fieldsGiven = fieldsGiven || field || name == "--kind";
        if (field)
            request.fields.*field->text = *value;
        else if (name == "--kind")
            request.figureKind = ParseKind(*value);
        else if (name == "-o")
            request.testOutput = *value;
        else if (name == "--comparison-output")
            request.comparisonOutput = *value;
        else if (name == "--format")
            request.format = ParseFormat(*value);
        else if (name == "--plan")
            request.plan = *value;
        else if (name == "--output-dir")
            request.outputDir = *value;
        else if (name == "--name")
            request.namePattern = *value;
        else if (name == "--pixel-pitch")
            request.pixelPitchMm = ParsePositive(name, *value);
        else
            request.viewingDistanceCm = ParsePositive(name, *value);
    }
    if (!request.help)
        CheckCombination(request, fieldsGiven);
    return request;
}

} // namespace mlstim
