/*
 * Keeps the fixed names of methods and answers and the rules that tie a method to its columns and
 * answers. The two tables here are searched both ways, text to value and value to text, so the
 * directions cannot drift apart. MethodUses and MethodAnswers spell out their cases by hand: a new
 * Method needs a case in both, or they refuse everything for it.
 */
#include "experiment/design/method.h"

#include <array>
#include <utility>

namespace mlstim {

namespace {

// A Method left out here would parse from no text and have an empty name.
constexpr std::array<std::pair<std::string_view, Method>, 5> MethodNames{{
    {"rating", Method::Rating},
    {"adjustment", Method::Adjustment},
    {"limits", Method::Limits},
    {"constant", Method::Constant},
    {"staircase", Method::Staircase},
}};

constexpr std::array<std::pair<std::string_view, Answer>, 6> AnswerNames{{
    {"accepted", Answer::Accepted},
    {"longer", Answer::Longer},
    {"equal", Answer::Equal},
    {"shorter", Answer::Shorter},
    {"comparison", Answer::Comparison},
    {"test", Answer::Test},
}};

} // namespace

std::optional<Method> ParseMethod(std::string_view name)
{
    // The match is exact: "Rating" with a capital gives nullopt.
    for (const auto& [known, method] : MethodNames)
        if (known == name)
            return method;
    return std::nullopt;
}

// The view points at a string literal in the table, so it stays valid after the call.
std::string_view MethodName(Method method)
{
    for (const auto& [name, known] : MethodNames)
        if (known == method)
            return name;
    return {};
}

std::optional<MethodColumn> FindMethodColumn(std::string_view name)
{
    for (const MethodColumnName& known : MethodColumnNames)
        if (known.name == name)
            return known.column;
    return std::nullopt;
}

bool MethodUses(Method method, MethodColumn column)
{
    using enum MethodColumn;
    switch (method) {
    case Method::Rating:
        return false;
    case Method::Adjustment:
        return column == StartLength || column == StartOffset || column == Step || column == MinLength
               || column == MaxLength;
    case Method::Limits:
        return column == Step || column == MinLength || column == MaxLength;
    case Method::Constant:
        return column == Step || column == MinLength || column == MaxLength || column == CompLengths;
    // A staircase takes no start-length: its tracks start at start-offset from the main line.
    case Method::Staircase:
        return column == StartOffset || column == Step || column == MinLength || column == MaxLength
               || column == MinStep || column == Reversals || column == MaxTrials;
    }
    return false;
}

std::optional<Answer> ParseAnswer(std::string_view name)
{
    for (const auto& [known, answer] : AnswerNames)
        if (known == name)
            return answer;
    return std::nullopt;
}

std::string_view AnswerName(Answer answer)
{
    for (const auto& [name, known] : AnswerNames)
        if (known == answer)
            return name;
    return {};
}

bool MethodAnswers(Method method, Answer answer)
{
    switch (method) {
    case Method::Rating:
        return false;
    case Method::Adjustment:
        return answer == Answer::Accepted;
    case Method::Limits:
        return answer == Answer::Longer || answer == Answer::Equal || answer == Answer::Shorter;
    // Both methods ask for a choice between the two lines, so Equal is refused here, unlike for
    // limits.
    case Method::Constant:
    case Method::Staircase:
        return answer == Answer::Comparison || answer == Answer::Test;
    }
    return false;
}

} // namespace mlstim
