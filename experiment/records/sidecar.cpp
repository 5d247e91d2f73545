#include "experiment/records/sidecar.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>
// Blanks skipped with the SSE2 instructions every x86-64 processor has.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>

#include "language/language.h"
#include "files/file_write.h"
#include "files/read_file.h"

namespace mlstim {

namespace {

// The sidecar is written by nlohmann::json, whose spelling of numbers (its
// own shortest-digits algorithm) no other library reproduces in every case,
// and read by RapidJSON, which parses it several times faster: the analysis
// reads one sidecar per session.
using Json = nlohmann::ordered_json;
using Value = rapidjson::Value;

[[noreturn]] void Fail(const std::string& path, const std::string& detail)
{
    throw SidecarError(path + ": " + detail);
}

// Whether every number is finite: RapidJSON reads 2e308 as infinity,
// nlohmann::json refuses it.
bool AllFinite(const Value& value)
{
    if (value.IsArray())
        return std::all_of(value.Begin(), value.End(), AllFinite);
    if (value.IsObject())
        return std::all_of(value.MemberBegin(), value.MemberEnd(),
                           [](const auto& member) { return AllFinite(member.value); });
    return !value.IsDouble() || std::isfinite(value.GetDouble());
}

// Whether every byte is ASCII: the bytes' high bits gathered without a
// branch per byte, which the compiler does 32 bytes at a time.
bool IsAscii(std::string_view text)
{
    unsigned char bits = 0;
    for (const char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

// The sidecar's JSON, with the rules of nlohmann::json, which wrote it:
// invalid UTF-8 is refused, numbers are read to the nearest double, of a
// key given twice the last counts (see Reader::find). A text RapidJSON
// refuses or reads otherwise is left to nlohmann::json: one with a number
// beyond the doubles, one with a \u escape (nlohmann::json refuses a lone
// surrogate RapidJSON would take; a sidecar the program wrote has none, it
// writes UTF-8 as it is), one with a byte order mark (which nlohmann::json
// skips). What nlohmann::json accepts is read again from its own writing.
//
// RapidJSON reads fastest from a text ended by a NUL, and then skips blanks
// 16 aligned bytes at a time, reading up to 15 bytes past the NUL: the copy
// it reads (`buffer`) ends in 16 NULs. It reads in place: the document's
// texts lie in the buffer, which must outlive it. A text with a NUL of its
// own goes to nlohmann::json too. Only a text with bytes beyond ASCII needs
// its UTF-8 checked.
rapidjson::Document ParseJson(std::string_view text, const std::string& path, std::string& buffer)
{
    constexpr unsigned Flags = rapidjson::kParseFullPrecisionFlag;
    constexpr unsigned Checked = Flags | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Document document;
    if (text.find("\\u") == std::string_view::npos && text.find('\0') == std::string_view::npos) {
        buffer.reserve(text.size() + 16);
        buffer.assign(text).append(16, '\0');
        if (IsAscii(text))
            document.ParseInsitu<Flags>(buffer.data());
        else
            document.ParseInsitu<Checked>(buffer.data());
        if (!document.HasParseError() && AllFinite(document))
            return document;
    }
    try {
        buffer = Json::parse(text).dump();
    } catch (const Json::parse_error& error) {
        Fail(path, Say("記録ファイルが正しい JSON ではありません（", "the sidecar is not valid JSON (") + error.what() + ")");
    }
    buffer.append(16, '\0');
    document.ParseInsitu<Checked>(buffer.data());
    return document;
}

// Where an object lies in the sidecar, for the messages ("screen.",
// "trials[12]."): spelled only when a message is made, which a sidecar of
// thousands of trials never needs.
class Where {
public:
    Where() = default;
    Where(const char* prefix)
        : m_prefix(prefix)
    {
    }
    static Where Trial(std::size_t index)
    {
        Where where;
        where.m_trial = index;
        return where;
    }
    std::string text() const
    {
        return m_trial ? "trials[" + std::to_string(*m_trial) + "]." : std::string(m_prefix);
    }

private:
    std::string_view m_prefix;
    std::optional<std::size_t> m_trial;
};

// The value of a key of an object, of the type the record needs.
class Reader {
public:
    explicit Reader(const std::string& path)
        : m_path(path)
    {
    }

    // Of a key given twice the last counts, as in nlohmann::json.
    static const Value* find(const Value& object, std::string_view key)
    {
        const Value* found = nullptr;
        for (const auto& member : object.GetObject()) {
            if (std::string_view(member.name.GetString(), member.name.GetStringLength()) == key)
                found = &member.value;
        }
        return found;
    }

    const Value& member(const Value& object, const char* key, const Where& where) const
    {
        return present(find(object, key), key, where);
    }

    // A key's value found before (null: the key is not there).
    const Value& present(const Value* found, const char* key, const Where& where) const
    {
        if (!found)
            Fail(m_path, Say("キー '" + where.text() + key + "' がありません", "the key '" + where.text() + key + "' is missing"));
        return *found;
    }

    std::string text(const Value& object, const char* key, const Where& where = {}) const
    {
        return textOf(member(object, key, where), key, where);
    }

    std::string textOf(const Value& value, const char* key, const Where& where) const
    {
        if (!value.IsString())
            Fail(m_path, Say("キー '" + where.text() + key + "' が文字列ではありません", "the key '" + where.text() + key + "' is not a text"));
        return {value.GetString(), value.GetStringLength()};
    }

    template <typename Integer>
    Integer integer(const Value& object, const char* key, const Where& where = {}) const
    {
        return integerOf<Integer>(member(object, key, where), key, where);
    }

    template <typename Integer>
    Integer integerOf(const Value& value, const char* key, const Where& where) const
    {
        if (!value.IsInt64() && !value.IsUint64())
            Fail(m_path, Say("キー '" + where.text() + key + "' が整数ではありません", "the key '" + where.text() + key + "' is not an integer"));
        if constexpr (std::is_unsigned_v<Integer>) {
            if (!value.IsUint64())
                Fail(m_path, Say("キー '" + where.text() + key + "' が負です", "the key '" + where.text() + key + "' is negative"));
            return static_cast<Integer>(value.GetUint64());
        } else {
            // An integer beyond the signed range wraps, as nlohmann::json's
            // get<std::int64_t>() does.
            const std::int64_t number =
                value.IsInt64() ? value.GetInt64() : static_cast<std::int64_t>(value.GetUint64());
            if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max())
                Fail(m_path, Say("キー '" + where.text() + key + "' が範囲外です", "the key '" + where.text() + key + "' is out of range"));
            return static_cast<Integer>(number);
        }
    }

    double number(const Value& object, const char* key, const Where& where = {}) const
    {
        const Value& value = member(object, key, where);
        if (!value.IsNumber())
            Fail(m_path, Say("キー '" + where.text() + key + "' が数ではありません", "the key '" + where.text() + key + "' is not a number"));
        return value.GetDouble();
    }

    bool boolean(const Value& object, const char* key) const
    {
        const Value& value = member(object, key, {});
        if (!value.IsBool())
            Fail(m_path, Say(std::string("キー '") + key + "' が true でも false でもありません",
                             std::string("the key '") + key + "' is not true or false"));
        return value.GetBool();
    }

private:
    const std::string& m_path;
};

} // namespace

std::string SidecarJson(const SessionRecord& record)
{
    Json trials = Json::array();
    for (const SidecarTrial& trial : record.trials) {
        Json entry{{"trial", trial.number},
                   {"block", trial.block},
                   {"plan-line", trial.planLine},
                   {"comparison-side", SideName(trial.comparisonSide)}};
        if (trial.compLength != 0)
            entry["comp-length"] = trial.compLength;
        trials.push_back(std::move(entry));
    }
    Json json{
        {"program-version", record.programVersion},
        {"participant", record.participant},
        {"plan-file", record.planFile},
        {"plan-sha256", record.planSha256},
        {"seed", record.seed},
        {"order", TrialOrderName(record.order)},
        {"comparison-side", SidePolicyName(record.sides)},
        {"screen", Json{{"width-px", record.screen.widthPx}, {"height-px", record.screen.heightPx},
                        {"scale", record.screen.scale}}},
        {"pixel-pitch-mm", record.pixelPitchMm},
        {"viewing-distance-cm", record.viewingDistanceCm},
        {"start-time", record.startTime},
        {"finished", record.finished},
    };
    if (record.surfaceGapPx) {
        Json gap{{"px", *record.surfaceGapPx}};
        if (record.pixelPitchMm > 0 && std::isfinite(record.pixelPitchMm))
            gap["mm"] = *record.surfaceGapPx * record.pixelPitchMm;
        json["surface-gap"] = std::move(gap);
    }
    json["trials"] = std::move(trials);
    return json.dump(2) + "\n";
}

void WriteSidecar(const std::string& path, const SessionRecord& record)
{
    const std::string json = SidecarJson(record);
    try {
        WriteFileSafely(path, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    } catch (const Error& error) {
        // The writer's own messages are the window's, and a failed write
        // does not say which file.
        throw SidecarWriteError(Say("記録ファイル " + path + " を書けません: ", "cannot write the sidecar " + path + ": ")
                                + error.what());
    }
}

SessionRecord ParseSidecar(std::string_view text, const std::string& path)
{
    std::string buffer;
    const rapidjson::Document json = ParseJson(text, path, buffer);
    if (!json.IsObject())
        Fail(path, Say("記録ファイルが JSON のオブジェクトではありません", "the sidecar is not a JSON object"));

    const Reader read(path);
    SessionRecord record;
    record.programVersion = read.text(json, "program-version");
    record.participant = read.text(json, "participant");
    record.planFile = read.text(json, "plan-file");
    record.planSha256 = read.text(json, "plan-sha256");
    record.seed = read.integer<std::uint64_t>(json, "seed");
    const std::string order = read.text(json, "order");
    if (const auto parsed = ParseTrialOrder(order))
        record.order = *parsed;
    else
        Fail(path, Say("順序 '" + order + "' が blocked、fixed、random のどれでもありません",
                       "the order '" + order + "' is not blocked, fixed or random"));
    const std::string sides = read.text(json, "comparison-side");
    if (const auto parsed = ParseSidePolicy(sides))
        record.sides = *parsed;
    else
        Fail(path, Say("比較刺激の側 '" + sides + "' が right、left、alternate、random のどれでもありません",
                       "the comparison side '" + sides + "' is not right, left, alternate or random"));
    const Value& screen = read.member(json, "screen", {});
    if (!screen.IsObject())
        Fail(path, Say("キー 'screen' がオブジェクトではありません", "the key 'screen' is not an object"));
    record.screen.widthPx = read.integer<std::int32_t>(screen, "width-px", "screen.");
    record.screen.heightPx = read.integer<std::int32_t>(screen, "height-px", "screen.");
    record.screen.scale = read.number(screen, "scale", "screen.");
    record.pixelPitchMm = read.number(json, "pixel-pitch-mm");
    record.viewingDistanceCm = read.number(json, "viewing-distance-cm");
    if (const Value* gap = Reader::find(json, "surface-gap")) {
        if (!gap->IsObject())
            Fail(path, Say("キー 'surface-gap' がオブジェクトではありません", "the key 'surface-gap' is not an object"));
        record.surfaceGapPx = read.number(*gap, "px", "surface-gap.");
    }
    record.startTime = read.text(json, "start-time");
    record.finished = read.boolean(json, "finished");

    const Value& trials = read.member(json, "trials", {});
    if (!trials.IsArray())
        Fail(path, Say("キー 'trials' が配列ではありません", "the key 'trials' is not an array"));
    record.trials.reserve(trials.Size());
    // A trial's keys, found in one pass over its members (a session has
    // thousands of trials); of a key given twice the last counts.
    enum Key { TrialKey, BlockKey, PlanLineKey, SideKey, CompLengthKey, Keys };
    static constexpr std::array<std::string_view, Keys> KeyNames = {"trial", "block", "plan-line", "comparison-side",
                                                                   "comp-length"};
    for (std::size_t i = 0; i < trials.Size(); ++i) {
        const Where where = Where::Trial(i);
        const Value& trial = trials[static_cast<rapidjson::SizeType>(i)];
        if (!trial.IsObject())
            Fail(path, Say("trials[" + std::to_string(i) + "] がオブジェクトではありません",
                           "trials[" + std::to_string(i) + "] is not an object"));
        std::array<const Value*, Keys> found{};
        for (const auto& member : trial.GetObject()) {
            const std::string_view name(member.name.GetString(), member.name.GetStringLength());
            for (std::size_t k = 0; k < Keys; ++k) {
                if (name == KeyNames[k])
                    found[k] = &member.value;
            }
        }
        const auto value = [&](Key key) -> const Value& { return read.present(found[key], KeyNames[key].data(), where); };
        SidecarTrial entry;
        entry.number = read.integerOf<std::int32_t>(value(TrialKey), "trial", where);
        entry.block = read.integerOf<std::int32_t>(value(BlockKey), "block", where);
        entry.planLine = read.integerOf<std::int64_t>(value(PlanLineKey), "plan-line", where);
        const std::string side = read.textOf(value(SideKey), "comparison-side", where);
        if (const auto parsed = ParseSide(side))
            entry.comparisonSide = *parsed;
        else
            Fail(path, Say("キー '" + where.text() + "comparison-side' が right でも left でもありません",
                           "the key '" + where.text() + "comparison-side' is not right or left"));
        if (found[CompLengthKey]) {
            entry.compLength = read.integerOf<std::int32_t>(*found[CompLengthKey], "comp-length", where);
            if (entry.compLength < 1)
                Fail(path, Say("キー '" + where.text() + "comp-length' が正ではありません",
                               "the key '" + where.text() + "comp-length' is not positive"));
        }
        if (entry.number != static_cast<std::int32_t>(i + 1))
            Fail(path, Say("キー '" + where.text() + "trial' が " + std::to_string(i + 1) + " ではありません",
                           "the key '" + where.text() + "trial' is not " + std::to_string(i + 1)));
        record.trials.push_back(entry);
    }
    return record;
}

SessionRecord ReadSidecar(const std::string& path)
{
    std::string text;
    try {
        text = ReadWholeFile(path);
    } catch (const FileError& error) {
        Fail(path, error.reason());
    }
    return ParseSidecar(text, path);
}

std::optional<SessionRecord> ReadSidecarIfAny(const std::string& path)
{
    std::optional<std::string> text;
    try {
        text = ReadWholeFileIfAny(path);
    } catch (const FileError& error) {
        Fail(path, error.reason());
    }
    if (!text)
        return std::nullopt;
    return ParseSidecar(*text, path);
}

} // namespace mlstim
