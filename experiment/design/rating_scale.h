#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "language/language.h"

namespace mlstim {

// The seven categories of the judgment, in the window's order: rating 1 is
// "much longer" (score +3), rating 7 "much shorter" (score -3). The results
// file records the Japanese wording whatever the session's language; the
// screens, the plots and the browser's plugin show the words of the
// session's language (ShownWording).
struct RatingCategory {
    std::int32_t rating;
    std::string_view wording;
    std::string_view english;
    std::int32_t score;
};

inline constexpr std::array<RatingCategory, 7> RatingScale{{
    {1, "大いに長い", "much longer", 3},
    {2, "長い", "longer", 2},
    {3, "わずかに長い", "slightly longer", 1},
    {4, "同じ長さである", "the same length", 0},
    {5, "わずかに短い", "slightly shorter", -1},
    {6, "短い", "shorter", -2},
    {7, "大いに短い", "much shorter", -3},
}};

// The category's words in the session's language.
inline std::string_view ShownWording(const RatingCategory& category)
{
    return CurrentLanguage() == Language::English ? category.english : category.wording;
}

// The category on a plot's score axis: its words and its score, "長い (+2)".
inline std::string CategoryAxisLabel(const RatingCategory& category)
{
    return std::string(ShownWording(category)) + " (" + (category.score > 0 ? "+" : "") +
           std::to_string(category.score) + ")";
}

// The instruction above a rating trial's stimuli, in the session's language,
// in lines separated by '\n': the desktop session and the browser's plugin
// show the same words. An English line ends with its space, so that the
// lines run on with nothing between them in either language (a screen
// reader's announcement, the instruction screen's paragraph).
inline std::string RatingInstructionText()
{
    std::string categories;
    for (const RatingCategory& category : RatingScale) {
        if (CurrentLanguage() == Language::English)
            categories += std::string(category.rating > 1 ? ", " : "") + "“" + std::string(category.english) + "”";
        else
            categories += "「" + std::string(category.wording) + "」";
    }
    return Say("比較刺激の長さを基準として、テスト刺激の長さを\n" + categories + "\nのどれかで評定してください。",
               "Taking the comparison's length as the standard, please rate the length of the test stimulus as \n"
                   + categories + ".");
}

// The category of a rating 1..7, or null.
constexpr const RatingCategory* FindRating(std::int32_t rating)
{
    return rating >= 1 && rating <= 7 ? &RatingScale[static_cast<std::size_t>(rating - 1)] : nullptr;
}

} // namespace mlstim
