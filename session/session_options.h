#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/design/session_settings.h"
#include "experiment/design/trial_order.h"
#include "tools/program_options.h"

namespace mlstim::session {

// What a command line of mlstim-session asks for.
struct SessionOptions {
    std::string planPath;
    std::string participant;
    std::string outputDir; // "" for results/ beside the plan
    TrialOrder order = TrialOrder::Blocked;
    SidePolicy sides = SidePolicy::Right;
    std::optional<std::uint64_t> seed;
    int intervalMs = DefaultIntervalMs;
    double viewingDistanceCm = 57.0;
    std::optional<double> pixelPitchMm; // none: from the screen
    bool windowed = false;
    // No plan, participant or setting given (at most --lang): the start
    // dialog asks for them.
    bool startDialog = false;
    bool help = false;
    bool version = false;
};

using mlstim::UsageError;

// The arguments after the program's name; sets the language first (--lang).
// An empty list, or one of --lang alone, is no error: it asks for the start
// dialog.
SessionOptions ParseSessionArguments(const std::vector<std::string>& arguments);

// The usage lines and the help text, in the session's language.
std::string SessionUsage();
std::string SessionHelp();

} // namespace mlstim::session
