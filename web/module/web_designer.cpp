// The stimulus page's calls (web/designer, in the page's module mlstim.mjs):
// the desktop window in the browser. The page keeps the window's two
// surfaces here, drawn on in place as the window draws on its own, so that
// a bad field leaves them as the window leaves its (the test surface
// cleared, the comparison as it was), and the save encodes whatever the
// test surface holds, as the window's save button does.
#include <initializer_list>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "language/language.h"
#include "language/messages.h"
#include "stimulus/canvas.h"
#include "stimulus/comparison.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/parameters.h"
#include "stimulus/str_to_int.h"
#include "stimulus/wrap.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_shared.h"

namespace mlstim::web {

namespace {

struct Window {
    Canvas image1;
    Canvas image2;
    std::vector<std::uint8_t> bmp;
};

Window& TheWindow()
{
    static Window window;
    return window;
}

// The first field that the drawing refuses among those a handler reads (the
// others keep their valid initial texts), for the English message.
const Parameter* FirstBadOf(const FieldTexts& texts, std::initializer_list<std::string FieldTexts::*> read)
{
    FieldTexts only;
    for (const auto text : read)
        only.*text = texts.*text;
    return FieldNotAnInteger(only);
}

// Runs one of the window's handlers on the two surfaces: {"ok":true}, or the
// text of the error box it would open. The window says the drawing's
// message in Japanese whatever the language; the English page says it in
// English, about the same text.
template <typename Handler>
const char* Handle(const char* json, std::initializer_list<std::string FieldTexts::*> read, Handler handler)
{
    return Guarded([&] {
        const Json argument = ParseArgument(json);
        const FieldTexts texts = TextsFromJson(argument.value("texts", Json()));
        try {
            handler(TheWindow(), texts, argument);
        } catch (const EConvertError& error) {
            const Parameter* bad = FirstBadOf(texts, read);
            const std::string message =
                CurrentLanguage() == Language::English && bad ? NotAnIntegerMessage(texts.*bad->text) : error.message();
            return ReplyError(ErrorBoxText(message));
        }
        return Reply({{"ok", true}});
    });
}

} // namespace

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_designer_fields(void)
{
    return Guarded([] {
        Json fields = Json::array();
        for (const Parameter& parameter : Parameters)
            fields.push_back({{"name", parameter.name},
                              {"field", parameter.field},
                              {"caption", parameter.caption},
                              {"initial", parameter.initialText},
                              {"spin", parameter.readsBadTextAsZero}});
        return Reply({{"fields", fields}});
    });
}

extern "C" const char* mlstim_designer_draw(const char* json)
{
    return Handle(json,
                  {&FieldTexts::mainLength, &FieldTexts::mainWidth, &FieldTexts::frameGray, &FieldTexts::fillGray,
                   &FieldTexts::finGray, &FieldTexts::frameThickness, &FieldTexts::finThickness,
                   &FieldTexts::finLength, &FieldTexts::finAngle, &FieldTexts::pairGap},
                  [](Window& window, const FieldTexts& texts, const Json& argument) {
                      // The window's choice holds one of its four items.
                      const std::int32_t kind = argument.value("kind", FigureKind::InwardOnly);
                      DrawTestStimulus(window.image1, window.image2, texts, kind);
                  });
}

extern "C" const char* mlstim_designer_comparison(const char* json)
{
    return Handle(json, {&FieldTexts::frameGray, &FieldTexts::fillGray, &FieldTexts::frameThickness},
                  [](Window& window, const FieldTexts& texts, const Json&) { DrawComparison(window.image2, texts); });
}

extern "C" const uint8_t* mlstim_designer_test_pixels(void)
{
    return reinterpret_cast<const std::uint8_t*>(TheWindow().image1.surface().row(0));
}

extern "C" const uint8_t* mlstim_designer_comparison_pixels(void)
{
    return reinterpret_cast<const std::uint8_t*>(TheWindow().image2.surface().row(0));
}

extern "C" const uint8_t* mlstim_designer_test_bmp(void)
{
    Window& window = TheWindow();
    window.bmp = EncodeBmp(window.image1.surface());
    return window.bmp.data();
}

extern "C" int mlstim_designer_test_bmp_size(void)
{
    return static_cast<int>(TheWindow().bmp.size());
}

extern "C" const char* mlstim_designer_spin_step(const char* text, int steps)
{
    return ReplyText(std::to_string(WrapAdd(StrToIntOrZero(text ? text : ""), steps)));
}

extern "C" int mlstim_designer_spin_accepts(const char* typed)
{
    // The characters the window's spin field lets through as typed: digits,
    // the signs, the decimal separator ("." in the browser, which has no
    // locale of its own to give) and control characters other than a line
    // break, which the field refuses with a beep.
    for (const char* c = typed ? typed : ""; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '\r' || byte == '\n')
            return 0;
        const bool control = byte < 0x20 || byte == 0x7f;
        if (!control && !(byte >= '0' && byte <= '9') && byte != '+' && byte != '-' && byte != '.')
            return 0;
    }
    return 1;
}
