/*
 * Turns a session record into a JSON document and back, and moves that document to and from the
 * disk. Writing goes from WriteSidecar through SidecarJson to the safe file writer. Both functions
 * that read a file fetch its text and hand it to ParseSidecar, which takes typed values out of the
 * document through Reader. The first failed check ends the read with an exception, so a caller
 * gets a whole record or none. A key that ParseSidecar newly requires makes sidecars written
 * without it unreadable, which is why later additions are looked up as optional.
 */
#include "experiment/records/sidecar.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "language/language.h"
#include "files/file_write.h"
#include "files/read_file.h"

namespace mlstim {

namespace {

// Keys in the order they are written. Of a key given twice the last counts.
using Json = nlohmann::ordered_json;

// Callers rely on this not returning: they use a value straight after its check, with no else
// branch.
[[noreturn]] void Fail(const std::string& path, const std::string& detail)
{
    throw SidecarError(path + ": " + detail);
}

// The value of a key of an object, of the type the record needs.
class Reader {
public:
    // Keeps a reference to the path, not a copy, so the string must outlive the reader.
    explicit Reader(const std::string& path)
        : m_path(path)
    {
    }

    // The result points into the parsed document and is valid only while that document lives.
    // `where` plays no part in the lookup; it is the prefix for messages, so "trials[4]." with the
    // key "block" is reported as 'trials[4].block'.
    const Json& member(const Json& object, const char* key, const std::string& where) const
    {
        const auto found = object.find(key);
        if (found == object.end())
            Fail(m_path, Say("キー '" + where + key + "' がありません", "the key '" + where + key + "' is missing"));
        return *found;
    }

    std::string text(const Json& object, const char* key, const std::string& where = {}) const
    {
        const Json& value = member(object, key, where);
        if (!value.is_string())
            Fail(m_path, Say("キー '" + where + key + "' が文字列ではありません", "the key '" + where + key + "' is not a text"));
        return value.get<std::string>();
    }

    // Takes only numbers written as integers: 3.0 is refused, since the JSON library holds it as a
    // floating-point value.
    template <typename Integer>
    Integer integer(const Json& object, const char* key, const std::string& where = {}) const
    {
        const Json& value = member(object, key, where);
        if (!value.is_number_integer())
            Fail(m_path, Say("キー '" + where + key + "' が整数ではありません", "the key '" + where + key + "' is not an integer"));
        if constexpr (std::is_unsigned_v<Integer>) {
            // The parser stores a non-negative integer as unsigned and a negative one as signed,
            // so this test catches -5 before the conversion would turn it into a huge seed.
            if (!value.is_number_unsigned())
                Fail(m_path, Say("キー '" + where + key + "' が負です", "the key '" + where + key + "' is negative"));
            return value.get<Integer>();
        } else {
            // An integer beyond the signed range wraps.
            const std::int64_t number = value.get<std::int64_t>();
            // Compared in 64 bits before narrowing: 3000000000 given as a 32-bit width would
            // otherwise become a negative number. For a 64-bit target the test is never true.
            if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max())
                Fail(m_path, Say("キー '" + where + key + "' が範囲外です", "the key '" + where + key + "' is out of range"));
            return static_cast<Integer>(number);
        }
    }

    // Integers are accepted too, so a viewing distance written as 60 reads as 60.0.
    double number(const Json& object, const char* key, const std::string& where = {}) const
    {
        const Json& value = member(object, key, where);
        if (!value.is_number())
            Fail(m_path, Say("キー '" + where + key + "' が数ではありません", "the key '" + where + key + "' is not a number"));
        return value.get<double>();
    }

    bool boolean(const Json& object, const char* key) const
    {
        const Json& value = member(object, key, {});
        if (!value.is_boolean())
            Fail(m_path, Say(std::string("キー '") + key + "' が true でも false でもありません",
                             std::string("the key '") + key + "' is not true or false"));
        return value.get<bool>();
    }

private:
    const std::string& m_path;
};

} // namespace

// Keys come out in the order they are inserted here, so moving one changes the file's layout but
// not how it reads back. The trials are built first yet attached last, which puts the long list
// after the session's own settings.
std::string SidecarJson(const SessionRecord& record)
{
    Json trials = Json::array();
    for (const SidecarTrial& trial : record.trials) {
        Json entry{{"trial", trial.number},
                   {"block", trial.block},
                   {"plan-line", trial.planLine},
                   {"comparison-side", SideName(trial.comparisonSide)}};
        // The reader refuses a length below 1, so a zero has to be left out rather than written.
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
        // Derived from two values already in the file; ParseSidecar takes only the pixels back. A
        // gap of 40 px at a pitch of 0.25 mm gives 10 mm. At a pitch of 0, the record's default,
        // the product would state a gap of 0 mm, so the key is omitted.
        if (record.pixelPitchMm > 0 && std::isfinite(record.pixelPitchMm))
            gap["mm"] = *record.surfaceGapPx * record.pixelPitchMm;
        json["surface-gap"] = std::move(gap);
    }
    json["trials"] = std::move(trials);
    return json.dump(2) + "\n";
}

void WriteSidecar(const std::string& path, const SessionRecord& record)
{
    // The whole text is built before the writer is called, and it must stay alive through the
    // call, which is given only a pointer and a length.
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

// Keys may stand in any order in the text, and unknown ones are passed over. Of several faults,
// the one met first in the sequence below is reported. `path` serves the messages only; no file is
// opened here.
SessionRecord ParseSidecar(std::string_view text, const std::string& path)
{
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& error) {
        // A syntax error, or a number beyond the doubles (2e308).
        Fail(path, Say("記録ファイルが正しい JSON ではありません（", "the sidecar is not valid JSON (") + error.what() + ")");
    }
    // Valid JSON can also be a bare number or a list, while the key lookups below need an object.
    if (!json.is_object())
        Fail(path, Say("記録ファイルが JSON のオブジェクトではありません", "the sidecar is not a JSON object"));

    const Reader read(path);
    SessionRecord record;
    record.programVersion = read.text(json, "program-version");
    record.participant = read.text(json, "participant");
    record.planFile = read.text(json, "plan-file");
    record.planSha256 = read.text(json, "plan-sha256");
    record.seed = read.integer<std::uint64_t>(json, "seed");
    const std::string order = read.text(json, "order");
    // An unknown name is refused rather than left at the record's default, which would give the
    // session an order it did not have.
    if (const auto parsed = ParseTrialOrder(order))
        record.order = *parsed;
    else
        Fail(path, Say("順序 '" + order + "' が blocked、fixed、random のどれでもありません",
                       "the order '" + order + "' is not blocked, fixed or random"));
    // At this level the key holds the session's policy, which may be alternate or random. The key
    // of the same name inside each trial holds the side that trial got, right or left only.
    const std::string sides = read.text(json, "comparison-side");
    if (const auto parsed = ParseSidePolicy(sides))
        record.sides = *parsed;
    else
        Fail(path, Say("比較刺激の側 '" + sides + "' が right、left、alternate、random のどれでもありません",
                       "the comparison side '" + sides + "' is not right, left, alternate or random"));
    const Json& screen = read.member(json, "screen", {});
    if (!screen.is_object())
        Fail(path, Say("キー 'screen' がオブジェクトではありません", "the key 'screen' is not an object"));
    record.screen.widthPx = read.integer<std::int32_t>(screen, "width-px", "screen.");
    record.screen.heightPx = read.integer<std::int32_t>(screen, "height-px", "screen.");
    record.screen.scale = read.number(screen, "scale", "screen.");
    record.pixelPitchMm = read.number(json, "pixel-pitch-mm");
    record.viewingDistanceCm = read.number(json, "viewing-distance-cm");
    // An absent gap leaves the field empty, but one that is present must be an object with a
    // numeric px.
    if (const auto gap = json.find("surface-gap"); gap != json.end()) {
        if (!gap->is_object())
            Fail(path, Say("キー 'surface-gap' がオブジェクトではありません", "the key 'surface-gap' is not an object"));
        record.surfaceGapPx = read.number(*gap, "px", "surface-gap.");
    }
    record.startTime = read.text(json, "start-time");
    record.finished = read.boolean(json, "finished");

    const Json& trials = read.member(json, "trials", {});
    if (!trials.is_array())
        Fail(path, Say("キー 'trials' が配列ではありません", "the key 'trials' is not an array"));
    record.trials.reserve(trials.size());
    for (std::size_t i = 0; i < trials.size(); ++i) {
        const std::string where = "trials[" + std::to_string(i) + "].";
        const Json& trial = trials[i];
        if (!trial.is_object())
            Fail(path, Say("trials[" + std::to_string(i) + "] がオブジェクトではありません",
                           "trials[" + std::to_string(i) + "] is not an object"));
        SidecarTrial entry;
        entry.number = read.integer<std::int32_t>(trial, "trial", where);
        entry.block = read.integer<std::int32_t>(trial, "block", where);
        entry.planLine = read.integer<std::int64_t>(trial, "plan-line", where);
        const std::string side = read.text(trial, "comparison-side", where);
        if (const auto parsed = ParseSide(side))
            entry.comparisonSide = *parsed;
        else
            Fail(path, Say("キー '" + where + "comparison-side' が right でも left でもありません",
                           "the key '" + where + "comparison-side' is not right or left"));
        // Without the key the entry keeps its 0. A written 0 is refused, so a 0 in the parsed
        // record can only mean that the key was absent.
        if (trial.contains("comp-length")) {
            entry.compLength = read.integer<std::int32_t>(trial, "comp-length", where);
            if (entry.compLength < 1)
                Fail(path, Say("キー '" + where + "comp-length' が正ではありません",
                               "the key '" + where + "comp-length' is not positive"));
        }
        // Trials must be numbered from 1 in list order: trials[2] has to hold trial 3. A gap, a
        // duplicate or a reordered list fails here, so callers can find trial N at index N - 1.
        if (entry.number != static_cast<std::int32_t>(i + 1))
            Fail(path, Say("キー '" + where + "trial' が " + std::to_string(i + 1) + " ではありません",
                           "the key '" + where + "trial' is not " + std::to_string(i + 1)));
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
        // Only the reason is passed on, because Fail puts the path in front. The change of type
        // lets callers catch SidecarError for file and content faults alike.
        Fail(path, error.reason());
    }
    return ParseSidecar(text, path);
}

// Only absence gives nothing. A file that cannot be read raises SidecarError, and empty text goes
// on to the parser, which rejects it as invalid JSON, so a damaged sidecar is not mistaken for an
// absent one.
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
