#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "experiment/run/session_run.h"

namespace mlstim {

// What a key means to a session, whatever screen is up: each stage acts on
// the commands it knows and ignores the rest. The desktop window and the
// browser page each name their keys in their own way and hand the command
// to FeedKey, so that a key means the same in both.
struct KeyCommand {
    enum Kind { None, Rate, Withdraw, Pause, Start, Arrow, Accept };
    Kind kind = None;
    int rating = 0;          // 1..7 with Rate: the category of that number
    int direction = 0;       // with Arrow: -1 for ← and ↓, +1 for → and ↑
    bool coarse = false;     // with Arrow: Shift held
    bool horizontal = false; // with Arrow: ← or →

    friend bool operator==(const KeyCommand&, const KeyCommand&) = default;
};

// A browser's key by its KeyboardEvent.key name: "1".."7" rate (and answer a
// limits trial: 1 shorter, 2 equal, 3 longer), "Backspace" withdraws the
// last rating, "Escape" pauses, " " starts, the arrows ("ArrowLeft", ...;
// with Shift: coarse) adjust a comparison or, ← and →, say which figure
// looks longer, "Enter" accepts an adjustment. A key held with Ctrl, Alt or
// Meta means nothing, so a shortcut never rates by accident.
KeyCommand KeyFromName(std::string_view key, bool shift, bool otherModifier);

// What a command does on a presentation of another method than rating:
// moves an adjustment's comparison (direction -1 or +1, coarse with Shift),
// or answers (limits: 1 shorter, 2 equal, 3 longer; constant stimuli and
// the staircase: ← the left figure looks longer, → the right one, the
// comparison's side telling which figure that is; adjustment: Enter
// accepts), or nothing.
struct MethodKey {
    int direction = 0;
    bool coarse = false;
    std::optional<Answer> answer;
};
MethodKey MethodKeyOf(const KeyCommand& command, Method method, Side comparisonSide);

// The keys that answer a method's trial, as the help lists them: KeyFromName's
// names of the keys, whether Shift is held, and what they do. Every key
// listed here acts on its method's trials and no other key does (the tests
// hold the list against KeyFromName and MethodKeyOf), so that the help
// cannot promise a key the session ignores.
struct MethodKeyUse {
    Method method;
    std::array<std::string_view, 7> names; // "" after the last
    bool shift;
    std::string_view japanese;
    std::string_view english;
};

inline constexpr MethodKeyUse MethodKeyUses[] = {
    {Method::Rating, {"1", "2", "3", "4", "5", "6", "7"}, false, "その番号のカテゴリで評定 (上の列かテンキー)",
     "rate in that category (main row or keypad)"},
    {Method::Adjustment, {"ArrowLeft", "ArrowDown"}, false, "比較刺激を 1 画素短く", "shorten the comparison by 1 pixel"},
    {Method::Adjustment, {"ArrowRight", "ArrowUp"}, false, "比較刺激を 1 画素長く", "lengthen the comparison by 1 pixel"},
    {Method::Adjustment, {"ArrowLeft", "ArrowDown", "ArrowRight", "ArrowUp"}, true, "計画の step 列の画素ずつ変える",
     "change it by the plan's step column"},
    {Method::Adjustment, {"Enter"}, false, "その長さで決める", "accept the length"},
    {Method::Limits, {"1"}, false, "比較刺激が短く見える", "the comparison looks shorter"},
    {Method::Limits, {"2"}, false, "同じに見える", "it looks equal"},
    {Method::Limits, {"3"}, false, "長く見える", "it looks longer"},
    {Method::Constant, {"ArrowLeft"}, false, "左の図形の線が長く見える", "the left figure's line looks longer"},
    {Method::Constant, {"ArrowRight"}, false, "右の図形の線が長く見える", "the right figure's line looks longer"},
    {Method::Staircase, {"ArrowLeft"}, false, "左の図形の線が長く見える", "the left figure's line looks longer"},
    {Method::Staircase, {"ArrowRight"}, false, "右の図形の線が長く見える", "the right figure's line looks longer"},
};

// A key as the help shows it: "←" for "ArrowLeft", the name otherwise.
std::string_view ShownKeyName(std::string_view name);

// Feeds the command to the run as the stage on the screen takes it, the
// response time counted from the moment the trial was painted. True when an
// adjustment key changed the comparison's length: the front end redraws it.
bool FeedKey(SessionRun& run, const KeyCommand& command, std::int64_t responseMs,
             std::chrono::system_clock::time_point when);

} // namespace mlstim
