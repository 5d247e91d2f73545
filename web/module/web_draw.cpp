// The stimuli: the two surfaces' pixels for a canvas, and the test
// stimulus's SHA-256 as mlstim-render's BMP file would have it.
#include <cstdint>

#include "files/sha256.h"
#include "image/bmp.h"
#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/language.h"
#include "stimulus/parameters.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"

namespace mlstim::web {

namespace {

std::int32_t KindFromJson(const Json& kind)
{
    if (kind.is_null())
        return FigureKind::InwardOnly;
    if (kind.is_number_integer())
        return kind.get<std::int32_t>();
    const std::string text = kind.is_string() ? kind.get<std::string>() : kind.dump();
    if (const auto parsed = ParseFigureKind(text))
        return *parsed;
    throw Error(Say("図形の種類 '" + text + "' がありません", "there is no figure kind '" + text + "'"));
}

// The surfaces of the last draw, whose pixels the page puts on its canvases
// as they lie (red, green, blue, 255: ImageData's layout), and the test
// surface's digest once asked for.
Surface& LastTest()
{
    static Surface surface;
    return surface;
}

Surface& LastComparison()
{
    static Surface surface;
    return surface;
}

std::string& LastSha256()
{
    static std::string digest;
    return digest;
}

const std::string& TestSha256()
{
    if (LastSha256().empty())
        LastSha256() = Sha256Hex(EncodeBmp(LastTest()));
    return LastSha256();
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_parameters(void)
{
    return Guarded([] {
        Json parameters = Json::array();
        for (const Parameter& parameter : Parameters)
            parameters.push_back({{"name", parameter.name}, {"initial", parameter.initialText}});
        Json kinds = Json::array();
        for (const FigureKindName& kind : FigureKindNames)
            kinds.push_back(kind.name);
        return Reply({{"parameters", parameters}, {"kinds", kinds}});
    });
}

extern "C" const char* mlstim_draw(const char* json)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        const FieldTexts texts = TextsFromJson(argument.value("texts", Json()));
        const std::int32_t kind = KindFromJson(argument.value("kind", Json()));
        Canvas test;
        Canvas comparison;
        try {
            DrawTestStimulus(test, comparison, texts, kind);
        } catch (const EConvertError& error) {
            return ReplyError(error.message());
        }
        LastTest() = std::move(test.surface());
        LastComparison() = std::move(comparison.surface());
        LastSha256().clear();
        if (!argument.value("sha256", true))
            return Reply({{"ok", true}});
        return Reply({{"ok", true}, {"sha256", TestSha256()}});
    });
}

extern "C" const char* mlstim_test_sha256(void)
{
    return Guarded([] { return ReplyText(TestSha256()); });
}

extern "C" const uint8_t* mlstim_test_pixels(void)
{
    return reinterpret_cast<const uint8_t*>(LastTest().row(0));
}

extern "C" const uint8_t* mlstim_comparison_pixels(void)
{
    return reinterpret_cast<const uint8_t*>(LastComparison().row(0));
}
