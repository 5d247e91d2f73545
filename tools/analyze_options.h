#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"
#include "language/language.h"
#include "tools/program_options.h"

namespace mlstim {

// What a command line of mlstim-analyze asks for.
struct AnalyzeRequest {
    std::vector<std::string> files;
    std::string outputDir; // "" for analysis/ beside the first file
    // --plots participants: each participant's plots besides the pooled
    // ones. Off by default: with thousands of participants they would be
    // most of the run's time and disk.
    bool participantPlots = false;
    // --handouts: one page per participant, handout.ID.html beside report.html,
    // for a class; a page each, so not for a study of thousands.
    bool handouts = false;
    // --compare A B: the two series whose model PSEs are compared, by
    // their names in the table; none: inward and outward, where both are.
    std::optional<ComparisonRequest> compare;
    // --discard-reversals N: the first reversals of each staircase track
    // left out of its reversal mean.
    std::int32_t discardedReversals = DefaultDiscardedReversals;
    // --skip-faulty: a session whose files fail the checks (not a results
    // file, or rows that do not match its sidecar) is left out and named,
    // rather than refusing the whole analysis.
    bool skipFaulty = false;
    // --pool-plans: the same stimulus in several plans' sessions makes one
    // series; without it each plan's sessions make their own.
    bool poolPlans = false;
    Language language = Language::Japanese; // --lang; already set when parsing returns
    bool help = false;
    bool version = false;
};

// The name mlstim-analyze has long used for the shared usage error.
using AnalyzeUsageError = UsageError;

// Reads the arguments after the program's name; sets the language first
// (--lang). A command line that cannot work raises UsageError.
AnalyzeRequest ParseAnalyzeArguments(const std::vector<std::string>& arguments);

// The usage line and the help text, in the session's language.
std::string AnalyzeUsage();
std::string AnalyzeHelp();

} // namespace mlstim
