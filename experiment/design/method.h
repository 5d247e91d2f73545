#pragma once

#include <optional>
#include <string_view>

// The methods a plan row measures by, and the plan columns each one uses.
//
// Deviations from the shared format: a filled `comp-length` cell on a row
// of another method than rating is refused (with line and column), not
// ignored, as any column the method does not use.
//
// Choices the shared format leaves open, made here:
// - Defaults of a blank cell: `step` 5 px, `start-offset` 30 px, `min-step`
//   1 px, `reversals` 12, `max-trials` 50, `min-length` 1 px and
//   `max-length` 400 px (the surface's width).
// - `limits` needs `min-length` and `max-length`; `constant` needs either
//   `comp-lengths` or both of them (then `step`), never both forms.
// - A staircase track ends at `reversals` reversals or at `max-trials`
//   presentations of its own; the step halves (rounding down, never below
//   `min-step`) at each reversal. A staircase row records step 0 (blank) on
//   a track's first presentation, which no step reached.
// - A reversal is a change of direction between two moves of a track: a
//   track's first move is none, whichever way it goes.
// - A limits series that reaches the far end of its range without a change
//   of answer ends there.
// - The cells written blank: series, start-length and step when 0; direction
//   and answer when empty; changes on every row but an adjustment's (where
//   it is a number, 0 included); reversal on every row but a staircase's
//   (0 or 1 there). A reader takes a blank as 0.
// - The `repeat` of a trial (adjustment start, limits direction, the
//   `series` column) is its count among the trials of the same condition
//   (and, for constant stimuli, comparison length) in the sequence's order.

namespace mlstim {

enum class Method { Rating, Adjustment, Limits, Constant, Staircase };

// "rating", "adjustment", "limits", "constant", "staircase"; nothing for any
// other text.
std::optional<Method> ParseMethod(std::string_view name);
std::string_view MethodName(Method method);

// The plan columns of the methods, besides the twelve parameters.
enum class MethodColumn {
    StartLength,
    StartOffset,
    Step,
    MinLength,
    MaxLength,
    MinStep,
    Reversals,
    MaxTrials,
    CompLengths,
};

struct MethodColumnName {
    std::string_view name;
    MethodColumn column;
};

inline constexpr MethodColumnName MethodColumnNames[] = {
    {"start-length", MethodColumn::StartLength}, {"start-offset", MethodColumn::StartOffset},
    {"step", MethodColumn::Step},                {"min-length", MethodColumn::MinLength},
    {"max-length", MethodColumn::MaxLength},     {"min-step", MethodColumn::MinStep},
    {"reversals", MethodColumn::Reversals},      {"max-trials", MethodColumn::MaxTrials},
    {"comp-lengths", MethodColumn::CompLengths},
};

std::optional<MethodColumn> FindMethodColumn(std::string_view name);

// Whether a row of the method may fill the column: a filled cell of a
// column the method does not use is refused, as a plan typed for another
// method. The parameter `comp-length` is the rating's alone.
bool MethodUses(Method method, MethodColumn column);

// The answers of the methods, as the results' `answer` column writes them.
enum class Answer {
    Accepted,   // adjustment: the final length is the setting
    Longer,     // limits: the comparison looks longer than the test's main line
    Equal,
    Shorter,
    Comparison, // constant, staircase: the comparison looks longer
    Test,       // ... the test's main line looks longer
};

std::optional<Answer> ParseAnswer(std::string_view name);
std::string_view AnswerName(Answer answer);
// Whether a row of the method may give the answer.
bool MethodAnswers(Method method, Answer answer);

// The directions of a start, a series or a track.
inline constexpr std::string_view Ascending = "ascending";
inline constexpr std::string_view Descending = "descending";

} // namespace mlstim
