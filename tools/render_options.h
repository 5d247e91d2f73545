#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "stimulus/fields.h"

namespace mlstim {

// What a command line of mlstim-render asks for.
struct RenderRequest {
    FieldTexts fields;
    std::int32_t figureKind = FigureKind::InwardOnly;
    std::optional<std::string> testOutput;
    std::optional<std::string> comparisonOutput;
    bool help = false;
};

// The command line is not one mlstim-render understands.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

RenderRequest ParseRenderArguments(const std::vector<std::string>& arguments);

extern const char* const RenderUsage;
// The help text; its field and kind lines come from the parameter table.
std::string RenderHelp();

} // namespace mlstim
