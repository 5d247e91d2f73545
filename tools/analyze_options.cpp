#include "tools/analyze_options.h"

#include <optional>

namespace mlstim {

const char* const AnalyzeUsage = "usage: mlstim-analyze RESULTS.csv... [--output-dir DIR] [--plots participants] [--lang ja|en] [--help]";

const char* const AnalyzeHelp =
    "Analyses the results files of mlstim-session (any participants and plans):\n"
    "per condition the number of ratings, the count in each category, the mean\n"
    "score (+3 大いに長い .. -3 大いに短い), its SD and SE, pooled and per\n"
    "participant; the series (conditions of one kind differing in one parameter);\n"
    "the PSE of each series along comp-length, by interpolation and by least\n"
    "squares, with the illusion in pixels, per cent, mm and degrees (pixel pitch\n"
    "and viewing distance from the sessions' sidecar files); and scale values by\n"
    "the method of successive categories. Withdrawn ratings are left out. A\n"
    "session is read once (its journal, where one lies beside its table), also\n"
    "when named twice; sidecars (.json) and the analysis's own outputs among\n"
    "the files are skipped, each with a note.\n"
    "\n"
    "The table goes to standard output. The output folder receives the same\n"
    "numbers as conditions.csv, series.csv, boundaries.csv and sessions.csv,\n"
    "and each series figure as PARAMETER.png and PARAMETER.svg; files of an\n"
    "earlier analysis there that this run does not write are removed.\n"
    "\n"
    "  --output-dir DIR        the output folder, created if missing\n"
    "                          (default: analysis/ beside the first results file)\n"
    "  --plots participants    also each participant's plots, as\n"
    "                          PARAMETER.PARTICIPANT.png and .svg\n"
    "  --lang ja|en            the language of the table, plots and messages\n"
    "                          (default ja)\n"
    "  --help                  this text\n"
    "\n"
    "Exit status: 0 done; 1 a file is not a results file (the message names the\n"
    "file and line); 2 bad usage; 3 an output file could not be written.\n";

AnalyzeRequest ParseAnalyzeArguments(const std::vector<std::string>& arguments)
{
    AnalyzeRequest request;
    bool outputGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            request.help = true;
        } else if (argument == "--output-dir" || argument.rfind("--output-dir=", 0) == 0) {
            if (outputGiven)
                throw AnalyzeUsageError("--output-dir given twice");
            outputGiven = true;
            if (argument == "--output-dir") {
                if (i + 1 == arguments.size())
                    throw AnalyzeUsageError("--output-dir needs a folder");
                request.outputDir = arguments[++i];
            } else {
                request.outputDir = argument.substr(std::string("--output-dir=").size());
            }
            if (request.outputDir.empty())
                throw AnalyzeUsageError("--output-dir needs a folder");
        } else if (argument == "--plots" || argument == "--lang") {
            if (i + 1 == arguments.size())
                throw AnalyzeUsageError(argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--plots") {
                if (value != "participants")
                    throw AnalyzeUsageError("--plots takes 'participants', not '" + value + "'");
                request.participantPlots = true;
            } else {
                const std::optional<Language> language = ParseLanguage(value);
                if (!language)
                    throw AnalyzeUsageError("--lang takes 'ja' or 'en', not '" + value + "'");
                request.language = *language;
            }
        } else if (argument == "--") {
            request.files.insert(request.files.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                 arguments.end());
            break;
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw AnalyzeUsageError("unknown option " + argument);
        } else {
            request.files.push_back(argument);
        }
    }
    if (!request.help && request.files.empty())
        throw AnalyzeUsageError("no results file given");
    return request;
}

} // namespace mlstim
