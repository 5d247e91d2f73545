#include "tools/render_options.h"

#include <map>

#include "stimulus/str_to_int.h"

namespace mlstim {

const char* const RenderUsage =
    "usage: mlstim-render [--FIELD TEXT]... [--kind KIND] [-o TEST.bmp] [--comparison-output COMPARISON.bmp]";

const char* const RenderHelp =
    "Draws the Mueller-Lyer test stimulus and the comparison stimulus exactly as the\n"
    "mlstim window does, on fresh 400 x 400 surfaces, and writes them as 24-bit BMP files.\n"
    "\n"
    "Each field option takes the text that would stand in the window's field, and is\n"
    "converted just as the window converts it (for example 150, +150, $96, 0x96);\n"
    "an option left out keeps the field's initial text, shown in brackets.\n"
    "  --main-length TEXT        length of the main line, pixels (Edit1) [150]\n"
    "  --main-width TEXT         width of the main line, pixels (Edit2) [1]\n"
    "  --frame-gray TEXT         gray of the main line's frame, 0 black..255 white (Edit5) [0]\n"
    "  --fill-gray TEXT          gray inside the main line (Edit6) [255]\n"
    "  --fin-gray TEXT           gray of the fins (Edit9) [0]\n"
    "  --frame-thickness TEXT    frame thickness, pixels; 0 or less: no frame (Edit7) [1]\n"
    "  --fin-thickness TEXT      fin thickness, pixels; 0 or less: no fins (Edit8) [1]\n"
    "  --fin-length TEXT         fin length, pixels (Edit10) [50]\n"
    "  --fin-angle TEXT          fin angle, degrees (Edit11) [30]\n"
    "  --pair-gap TEXT           gap of the stacked pair, pixels (Edit12) [150]\n"
    "  --comp-length TEXT        comparison length; not an integer reads as 0 (SpinEdit1) [150]\n"
    "  --comp-width TEXT         comparison width; not an integer reads as 0 (SpinEdit2) [1]\n"
    "  --kind KIND               0 or inward, 1 or outward, 2 or stacked, 3 or brentano;\n"
    "                            any other integer draws an empty test figure [inward]\n"
    "  -o PATH                   write the test stimulus to PATH\n"
    "  --comparison-output PATH  write the comparison stimulus to PATH\n"
    "  --help                    show this help\n"
    "Options take their value as the next argument or after '='. At least one output is needed.\n"
    "An existing file is replaced only once the new one is completely written.\n"
    "\n"
    "Exit status: 0 done; 1 a field is not an integer (its message on standard error,\n"
    "no file written); 2 bad usage; 3 a file could not be written (its path in the message).\n";

namespace {

std::int32_t ParseKind(const std::string& text)
{
    static const std::map<std::string, std::int32_t> names{
        {"inward", FigureKind::InwardOnly},
        {"outward", FigureKind::OutwardOnly},
        {"stacked", FigureKind::StackedPair},
        {"brentano", FigureKind::Brentano},
    };
    if (const auto named = names.find(text); named != names.end())
        return named->second;
    if (const auto index = TryStrToInt(text))
        return *index;
    throw UsageError("--kind takes 0..3, inward, outward, stacked, brentano or an integer, not '" + text + "'");
}

} // namespace

RenderRequest ParseRenderArguments(const std::vector<std::string>& arguments)
{
    RenderRequest request;
    FieldTexts& f = request.fields;
    const std::map<std::string, std::string*> fieldOptions{
        {"--main-length", &f.Edit1},      {"--main-width", &f.Edit2},
        {"--frame-gray", &f.Edit5},       {"--fill-gray", &f.Edit6},
        {"--fin-gray", &f.Edit9},         {"--frame-thickness", &f.Edit7},
        {"--fin-thickness", &f.Edit8},    {"--fin-length", &f.Edit10},
        {"--fin-angle", &f.Edit11},       {"--pair-gap", &f.Edit12},
        {"--comp-length", &f.SpinEdit1},  {"--comp-width", &f.SpinEdit2},
    };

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
        const bool known = fieldOptions.contains(name) || name == "--kind" || name == "-o"
                           || name == "--comparison-output";
        if (!known)
            throw UsageError("unknown option '" + name + "'");
        if (!value) {
            if (i + 1 >= arguments.size())
                throw UsageError("option '" + name + "' needs a value");
            value = arguments[++i];
        }

        if (const auto field = fieldOptions.find(name); field != fieldOptions.end())
            *field->second = *value;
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
