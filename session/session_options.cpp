#include "session/session_options.h"

#include <algorithm>
#include <charconv>

#include "experiment/participant.h"
#include "stimulus/str_to_decimal.h"

namespace mlstim::session {

const char* const SessionUsage =
    "usage: mlstim-session PLAN.csv --participant ID [--output-dir DIR] [--order blocked|fixed|random]\n"
    "                      [--seed N] [--comparison-side right|left|alternate|random] [--iti MS]\n"
    "                      [--viewing-distance CM] [--pixel-pitch MM] [--windowed]";

const char* const SessionHelp =
    "Runs a rating session of the Mueller-Lyer illusion: every condition of the plan\n"
    "is shown as many times as its repeats column says, each trial drawn exactly as\n"
    "the mlstim window draws it, and rated with one key on the seven-step scale.\n"
    "Every rating is on the disk before the next trial appears. Without arguments a\n"
    "start dialog asks for the plan, the participant and the settings.\n"
    "\n"
    "  PLAN.csv                  the plan: one condition per row (see plans/)\n"
    "  --participant ID          letters, digits, '-' and '_' only; names the files\n"
    "  --output-dir DIR          where the results go [results/ beside the plan]\n"
    "  --order ORDER             blocked: each repetition one shuffled block;\n"
    "                            fixed: the plan's order; random: all shuffled [blocked]\n"
    "  --seed N                  the order's seed, 0..18446744073709551615 [a random one]\n"
    "  --comparison-side SIDE    right, left, alternate or random [right]\n"
    "  --iti MS                  white interval between trials, 0..60000 ms [500]\n"
    "  --viewing-distance CM     for the visual angles [57]\n"
    "  --pixel-pitch MM          the screen's pixel size [from the screen]\n"
    "  --windowed                an ordinary window instead of the full screen\n"
    "  --help                    show this help\n"
    "Options take their value as the next argument or after '='.\n"
    "\n"
    "Keys: Space starts; 1 to 7 (main row or keypad) rate; Backspace withdraws the\n"
    "last rating and shows its trial again; Escape pauses (continue or end).\n"
    "\n"
    "The results file PARTICIPANT.PLAN.csv and its sidecar PARTICIPANT.PLAN.json are\n"
    "written in the output folder. Started again with a participant and plan whose\n"
    "session was cut short, the program resumes at the first unrated trial; a\n"
    "finished session or a changed plan is refused, and nothing is overwritten. While\n"
    "a session runs, a second one with the same participant and plan is refused.\n"
    "\n"
    "Exit status: 0 done; 1 the plan is invalid or the session cannot start (the\n"
    "message on standard error); 2 bad usage.\n";

namespace {

std::uint64_t ParseSeed(const std::string& text)
{
    std::uint64_t seed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seed);
    if (text.empty() || error != std::errc{} || stop != end)
        throw UsageError("--seed takes an integer from 0 to 18446744073709551615, not '" + text + "'");
    return seed;
}

int ParseInterval(const std::string& text)
{
    int ms = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, ms);
    if (text.empty() || error != std::errc{} || stop != end || ms < 0 || ms > MaxIntervalMs)
        throw UsageError("--iti takes milliseconds from 0 to " + std::to_string(MaxIntervalMs) + ", not '" + text
                         + "'");
    return ms;
}

// A length in centimetres or millimetres: a positive, finite decimal number.
double ParseLength(const std::string& option, const std::string& text)
{
    if (const std::optional<double> value = TryStrToPositiveDecimal(text))
        return *value;
    throw UsageError(option + " takes a positive number, not '" + text + "'");
}

} // namespace

SessionOptions ParseSessionArguments(const std::vector<std::string>& arguments)
{
    SessionOptions options;
    bool planGiven = false;
    bool participantGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--windowed") {
            options.windowed = true;
            continue;
        }
        if (!argument.starts_with("--") || argument == "--") {
            if (planGiven)
                throw UsageError("one plan file only, not also '" + argument + "'");
            if (argument.empty())
                throw UsageError("the plan file name is empty");
            options.planPath = argument;
            planGiven = true;
            continue;
        }

        std::string name = argument;
        std::optional<std::string> value;
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        static const char* const valued[] = {"--participant", "--output-dir", "--order", "--seed",
                                             "--comparison-side", "--iti", "--viewing-distance", "--pixel-pitch"};
        if (std::find(std::begin(valued), std::end(valued), name) == std::end(valued))
            throw UsageError("unknown option '" + name + "'");
        if (!value) {
            if (i + 1 >= arguments.size())
                throw UsageError(name + " needs a value");
            value = arguments[++i];
        }

        if (name == "--participant") {
            if (std::string problem = ParticipantProblem(*value); !problem.empty())
                throw UsageError(problem);
            options.participant = *value;
            participantGiven = true;
        } else if (name == "--output-dir") {
            if (value->empty())
                throw UsageError("--output-dir needs a folder");
            options.outputDir = *value;
        } else if (name == "--order") {
            const auto order = ParseTrialOrder(*value);
            if (!order)
                throw UsageError("--order takes blocked, fixed or random, not '" + *value + "'");
            options.order = *order;
        } else if (name == "--seed") {
            options.seed = ParseSeed(*value);
        } else if (name == "--comparison-side") {
            const auto sides = ParseSidePolicy(*value);
            if (!sides)
                throw UsageError("--comparison-side takes right, left, alternate or random, not '" + *value + "'");
            options.sides = *sides;
        } else if (name == "--iti") {
            options.intervalMs = ParseInterval(*value);
        } else if (name == "--viewing-distance") {
            options.viewingDistanceCm = ParseLength(name, *value);
        } else {
            options.pixelPitchMm = ParseLength(name, *value);
        }
    }
    if (options.help)
        return options;
    if (!planGiven)
        throw UsageError("the plan file is missing");
    if (!participantGiven)
        throw UsageError("--participant is missing");
    return options;
}

} // namespace mlstim::session
