#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "tools/program_options.h"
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
    bool version = false;
};

// Reads the arguments after the program's name; sets the language first
// (--lang). A command line that cannot work raises UsageError.
RenderRequest ParseRenderArguments(const std::vector<std::string>& arguments);

// The usage lines, and the help text, whose field and kind lines come from
// the parameter table; both in the session's language.
std::string RenderUsage();
std::string RenderHelp();

} // namespace mlstim
