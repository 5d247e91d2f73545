#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/language.h"

namespace mlstim {

// What a command line of mlstim-analyze asks for.
struct AnalyzeRequest {
    std::vector<std::string> files;
    std::string outputDir; // "" for analysis/ beside the first file
    bool help = false;
    bool participantPlots = false; // --plots participants: each participant's plots as well
    Language language = Language::Japanese;
};

// The command line is not one mlstim-analyze understands.
class AnalyzeUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

AnalyzeRequest ParseAnalyzeArguments(const std::vector<std::string>& arguments);

extern const char* const AnalyzeUsage;
extern const char* const AnalyzeHelp;

} // namespace mlstim
