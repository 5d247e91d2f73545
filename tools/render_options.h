#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "stimulus/fields.h"

namespace mlstim {

// mlstim-render's exit statuses.
namespace RenderExit {
inline constexpr int Done = 0;
inline constexpr int BadField = 1; // a field is not an integer, or the plan is not valid
inline constexpr int BadUsage = 2;
inline constexpr int WriteFailed = 3;
} // namespace RenderExit

// What a command line of mlstim-render asks for.
struct RenderRequest {
    FieldTexts fields;
    std::int32_t figureKind = FigureKind::InwardOnly;
    std::optional<std::string> testOutput;
    std::optional<std::string> comparisonOutput;
    // The format of every file written; by default each file's name decides.
    std::optional<ImageFormat> format;

    // A batch: every row of a plan file, drawn into a folder.
    std::optional<std::string> plan;
    std::optional<std::string> outputDir;
    std::string namePattern = "{line}-{kind}.png";
    bool withComparison = false; // --comparison: each row's comparison too
    bool quiet = false;

    // --describe: the geometry as JSON instead of images; with a pixel pitch,
    // sizes in millimetres and degrees too.
    bool describe = false;
    std::optional<double> pixelPitchMm;
    std::optional<double> viewingDistanceCm;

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
