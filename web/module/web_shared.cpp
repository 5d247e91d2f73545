// What the browser's modules share: the language, the stimuli from plain arguments and their drawing, the SHA-256, the plain
// calls' messages and the JSON answers.
#include "web/module/web_shared.h"

#include <emscripten.h>

#include <charconv>
#include <iterator>

#include "experiment/base/csv.h"
#include "experiment/base/local_time.h"
#include "files/sha256.h"
#include "image/bmp.h"
#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "language/language.h"
#include "stimulus/parameters.h"
#include "language/messages.h"
#include "stimulus/str_to_int.h"
#include "web/module/mlstim_web.h"

namespace mlstim {

namespace {

// SHA-256 in the browser, which has no OpenSSL: noble-hashes's sha256 (npm
// @noble/hashes, audited and maintained), which the module's JavaScript
// imports (sha256_import.js). The browser's own digest (crypto.subtle)
// answers only asynchronously, and a plan's digest is needed at once. The
// tests compare the module's digests with the native build's for the same
// bytes (web/tests/pixels.test.mjs). Writes the 64 hexadecimal digits of the
// digest of length bytes at bytes into hex.
EM_JS(void, DigestInto, (const std::uint8_t* bytes, std::size_t length, char* hex), {
    const digest = nobleSha256(HEAPU8.subarray(bytes, bytes + length));
    for (let i = 0; i < digest.length; ++i) {
        const digits = digest[i].toString(16).padStart(2, "0");
        HEAPU8[hex + 2 * i] = digits.charCodeAt(0);
        HEAPU8[hex + 2 * i + 1] = digits.charCodeAt(1);
    }
});

} // namespace

// The browser's build of files/sha256.h, in place of the file layer's.
std::string Sha256Hex(std::span<const std::uint8_t> bytes)
{
    std::string hex(64, '0');
    DigestInto(bytes.data(), bytes.size(), hex.data());
    return hex;
}

std::string Sha256Hex(std::string_view bytes)
{
    return Sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

} // namespace mlstim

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

std::string& Held()
{
    static std::string text;
    return text;
}

} // namespace

std::int32_t KindFromText(std::string_view text)
{
    if (const auto parsed = ParseFigureKind(text))
        return *parsed;
    const std::string shown(text);
    throw Error(Say("図形の種類 '" + shown + "' がありません", "there is no figure kind '" + shown + "'"));
}

PlainStimuli StimuliFromArguments(const char* kind, const char* mainLength, const char* mainWidth,
                                  const char* frameGray, const char* fillGray, const char* frameThickness,
                                  const char* finThickness, const char* finGray, const char* finLength,
                                  const char* finAngle, const char* pairGap, const char* compLength,
                                  const char* compWidth)
{
    const char* const given[] = {mainLength, mainWidth, frameGray, fillGray,   frameThickness, finThickness,
                                 finGray,    finLength, finAngle,  pairGap,    compLength,     compWidth};
    static_assert(std::size(given) == Parameters.size());
    PlainStimuli stimuli;
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (given[i])
            stimuli.texts.*Parameters[i].text = given[i];
    }
    stimuli.kind = kind ? KindFromText(kind) : FigureKind::InwardOnly;
    return stimuli;
}

const char* Failed(const std::string& message)
{
    static std::string held;
    held = message;
    return held.c_str();
}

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

const std::uint8_t* TestPixels()
{
    return reinterpret_cast<const std::uint8_t*>(Last().test.row(0));
}

const std::uint8_t* ComparisonPixels()
{
    return reinterpret_cast<const std::uint8_t*>(Last().comparison.row(0));
}

const std::string& TestSha256()
{
    Drawing& last = Last();
    if (last.sha256.empty())
        last.sha256 = Sha256Hex(EncodeBmp(last.test));
    return last.sha256;
}

std::string CheckedTime(const std::string& time)
{
    if (!IsLocalIsoTime(time))
        throw Error(Say("時刻 '" + time + "' が 2026-12-15T14:03:07+09:00 のような地方時ではありません",
                        "the time '" + time + "' is not a local time like 2026-12-15T14:03:07+09:00"));
    return time;
}

std::uint64_t SeedFromDigits(std::string_view digits)
{
    std::uint64_t seed = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, fault] = std::from_chars(digits.data(), end, seed);
    if (digits.empty() || fault != std::errc() || stop != end) {
        const std::string shown(digits);
        throw Error(Say("シード '" + shown + "' が 0 以上の整数ではありません",
                        "the seed '" + shown + "' is not a whole number from 0"));
    }
    return seed;
}

Side SideFromText(const std::string& text)
{
    const std::optional<Side> side = ParseSide(text);
    if (!side)
        throw Error(Say("比較刺激の側 '" + text + "' が right でも left でもありません",
                        "the comparison side '" + text + "' is not right or left"));
    return *side;
}

RowText MakeRowText(const ResultRow& row)
{
    RowText made;
    made.line = FormatResultRow(row);
    made.line.resize(made.line.size() - 2);
    CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
        for (const std::string_view cell : record.cells)
            made.cells.emplace_back(cell);
    });
    reader.feed(made.line);
    reader.finish();
    return made;
}

const char* ReplyText(std::string text)
{
    Held() = std::move(text);
    return Held().c_str();
}

const char* Reply(const Json& json)
{
    // Invalid UTF-8 (from a plan's bytes) is replaced rather than refused:
    // the plan's own check reports it in words.
    return ReplyText(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const char* ReplyError(const std::string& message)
{
    return Reply(Json{{"error", message}});
}

Json ParseArgument(const char* text)
{
    Json json = Json::parse(text ? text : "", nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw Error(Say("引数が JSON のオブジェクトではありません", "the argument is not a JSON object"));
    return json;
}

FieldTexts TextsFromJson(const Json& texts)
{
    FieldTexts fields;
    if (texts.is_null())
        return fields;
    if (!texts.is_object())
        throw Error(Say("texts がオブジェクトではありません", "texts is not an object"));
    for (const auto& [name, value] : texts.items()) {
        const Parameter* parameter = FindParameter(name);
        if (!parameter)
            throw Error(Say("パラメータ '" + name + "' はありません", "there is no parameter '" + name + "'"));
        if (!value.is_string())
            throw Error(Say("パラメータ '" + name + "' が文字列ではありません", "the parameter '" + name + "' is not a text"));
        fields.*parameter->text = value.get<std::string>();
    }
    return fields;
}

Json TextsToJson(const FieldTexts& texts)
{
    Json json = Json::object();
    for (const Parameter& parameter : Parameters)
        json[std::string(parameter.name)] = texts.*parameter.text;
    return json;
}

} // namespace mlstim::web

extern "C" void mlstim_set_language(int english)
{
    mlstim::SetLanguage(english ? mlstim::Language::English : mlstim::Language::Japanese);
}
