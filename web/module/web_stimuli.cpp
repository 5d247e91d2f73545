// The stimuli: the two surfaces' pixels for a canvas, and the test
// stimulus's SHA-256 as mlstim-render's BMP file would have it: the trial
// module's and the full module's (whose drawing by JSON is web_draw.cpp).
#include "web/module/web_stimuli.h"

#include "files/sha256.h"
#include "image/bmp.h"
#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/parameters.h"
#include "language/messages.h"
#include "stimulus/str_to_int.h"
#include "web/module/mlstim_web.h"

namespace mlstim::web {

namespace {

// The last drawing, whose pixels the page puts on its canvases as they lie
// (red, green, blue, 255: ImageData's layout), and the test surface's
// digest once asked for.
struct Drawing {
    Surface test;
    Surface comparison;
    std::string sha256;
};

Drawing& Last()
{
    static Drawing drawing;
    return drawing;
}

} // namespace

void DrawStimuli(const FieldTexts& texts, std::int32_t kind)
{
    // The drawing's own message is the desktop window's, in Japanese; the
    // page says it in its language, naming the field.
    if (const Parameter* bad = FieldNotAnInteger(texts))
        throw EConvertError(std::string(bad->name) + ": " + NotAnIntegerMessage(texts.*bad->text));
    Canvas test;
    Canvas comparison;
    DrawTestStimulus(test, comparison, texts, kind);
    Drawing& last = Last();
    last.test = std::move(test.surface());
    last.comparison = std::move(comparison.surface());
    last.sha256.clear();
}

const std::string& TestSha256()
{
    Drawing& last = Last();
    if (last.sha256.empty())
        last.sha256 = Sha256Hex(EncodeBmp(last.test));
    return last.sha256;
}

} // namespace mlstim::web

using namespace mlstim;

extern "C" const uint8_t* mlstim_test_pixels(void)
{
    return reinterpret_cast<const uint8_t*>(web::Last().test.row(0));
}

extern "C" const uint8_t* mlstim_comparison_pixels(void)
{
    return reinterpret_cast<const uint8_t*>(web::Last().comparison.row(0));
}

extern "C" const char* mlstim_test_sha256(void)
{
    return web::TestSha256().c_str();
}
