// mlstim-render: draws the stimuli as the window would and writes them as
// BMP or PNG files, for scripted and batch use; draws a whole plan file in
// one run; describes a drawing's geometry.

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "language/language.h"

#include "files/file_write.h"
#include "image/image_format.h"
#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/parameters.h"
#include "language/messages.h"
#include "stimulus/str_to_int.h"
#include "tools/program_options.h"
#include "tools/render_options.h"
#if MLSTIM_WITH_BATCH
#include <unistd.h>

#include "tools/describe_json.h"
#include "tools/render_batch.h"
#endif

namespace {

enum ExitStatus { Done = 0, BadField = 1, Failed = 1, BadUsage = 2, WriteFailed = 3 };

// The creation message names the path already; a write error does not, and
// gets it in front.
void Write(const mlstim::Canvas& canvas, const std::string& path, std::optional<mlstim::ImageFormat> format)
{
    const mlstim::ImageFormat chosen = format.value_or(mlstim::FormatForPath(path));
    try {
        mlstim::WriteUserFileSafely(path, mlstim::EncodeImage(canvas.surface(), chosen));
    } catch (const mlstim::EWriteError& error) {
        throw mlstim::Error(path + ": " + error.message());
    }
}

int Run(const std::vector<std::string>& arguments)
{
    mlstim::RenderRequest request;
    try {
        request = mlstim::ParseRenderArguments(arguments);
    } catch (const mlstim::UsageError& error) {
        std::cerr << "mlstim-render: " << error.what() << '\n' << mlstim::RenderUsage() << '\n';
        return BadUsage;
    }
    if (request.version) {
        std::cout << mlstim::VersionText("mlstim-render");
        return Done;
    }
    if (request.help) {
        std::cout << mlstim::RenderUsage() << "\n\n" << mlstim::RenderHelp();
        return Done;
    }
    // A field that is not an integer is named by its option, in the run's
    // language (the drawing's own message is the window's, in Japanese).
    if (!request.plan) {
        if (const mlstim::Parameter* bad = mlstim::FieldNotAnInteger(request.fields)) {
            std::cerr << "mlstim-render: --" << bad->name << ": "
                      << mlstim::NotAnIntegerMessage(request.fields.*bad->text) << '\n';
            return BadField;
        }
    }
    if (request.describe || request.plan) {
#if MLSTIM_WITH_BATCH
        if (request.describe)
            return mlstim::RunDescribe(request, std::cout, std::cerr);
        return mlstim::RunBatch(request, std::cerr, ::isatty(STDERR_FILENO) == 1);
#else
        std::cerr << "mlstim-render: "
                  << mlstim::Say("このビルドには --plan も --describe もありません", "this build has no --plan or --describe")
                  << '\n';
        return BadUsage;
#endif
    }

    mlstim::Canvas image1;
    mlstim::Canvas image2;
    try {
        mlstim::DrawTestStimulus(image1, image2, request.fields, request.figureKind);
    } catch (const mlstim::EConvertError& error) {
        std::cerr << "mlstim-render: " << error.message() << '\n';
        return BadField;
    }

    try {
        if (request.testOutput)
            Write(image1, *request.testOutput, request.format);
        if (request.comparisonOutput)
            Write(image2, *request.comparisonOutput, request.format);
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-render: " << error.message() << '\n';
        return WriteFailed;
    }
    return Done;
}

} // namespace

// Whatever escapes the program's own handling (memory running out, a fault
// of a library) ends it with a message and status 1, never with an abort.
int main(int argc, char** argv)
{
    try {
        return Run({argv + 1, argv + argc});
    } catch (const std::bad_alloc&) {
        std::cerr << "mlstim-render: " << mlstim::Say("メモリーが足りません", "out of memory") << '\n';
    } catch (const std::exception& error) {
        std::cerr << "mlstim-render: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "mlstim-render: " << mlstim::Say("予期しないエラーです", "an unexpected error") << '\n';
    }
    return Failed;
}
