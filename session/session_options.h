#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/trial_order.h"

namespace mlstim::session {

// What a command line of mlstim-session asks for.
struct SessionOptions {
    std::string planPath;
    std::string participant;
    std::string outputDir; // "" for results/ beside the plan
    TrialOrder order = TrialOrder::Blocked;
    SidePolicy sides = SidePolicy::Right;
    std::optional<std::uint64_t> seed;
    int intervalMs = 500;
    double viewingDistanceCm = 57.0;
    std::optional<double> pixelPitchMm; // none: from the screen
    bool windowed = false;
    bool help = false;
};

// The command line is not one mlstim-session understands.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program's name. An empty list is not an error of
// this function: the program then opens its start dialog.
SessionOptions ParseSessionArguments(const std::vector<std::string>& arguments);

// The longest inter-trial interval accepted, in milliseconds.
inline constexpr int MaxIntervalMs = 60000;

extern const char* const SessionUsage;
extern const char* const SessionHelp;

} // namespace mlstim::session
