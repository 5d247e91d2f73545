/*
 * Turns a recorded row that does not fit the trial being replayed into a ReplayError naming that
 * trial and what was expected. Nothing is kept between calls: the caller passes in the
 * presentation, length or method its run has reached, so it must check a row before moving the run
 * on.
 */
#include "experiment/run/method_run.h"

#include "language/language.h"
#include "stimulus/str_to_int.h"

namespace mlstim {

void CheckReplayed(const ResultRow& row, std::int32_t presentation, std::int32_t compLength)
{
    // The column is text, so one that does not parse as an integer is refused just like a wrong
    // length. Presentation 3 at 120 px fails where the run expects presentation 3 at 118 px.
    const std::optional<std::int32_t> length = TryStrToInt(row.texts.compLength);
    if (row.presentation != presentation || !length || *length != compLength)
        throw ReplayError(Say("試行 " + std::to_string(row.trial) + " の提示 " + std::to_string(row.presentation)
                                  + "（比較刺激 " + row.texts.compLength + " px）は、この計画の試行なら提示 "
                                  + std::to_string(presentation) + "（" + std::to_string(compLength)
                                  + " px）のはずです",
                              "presentation " + std::to_string(row.presentation) + " of trial "
                                  + std::to_string(row.trial) + " (comparison " + row.texts.compLength
                                  + " px) would be presentation " + std::to_string(presentation) + " ("
                                  + std::to_string(compLength) + " px) in this plan's trial"));
}

Answer ReplayedAnswer(const ResultRow& row, Method method)
{
    const std::optional<Answer> answer = ParseAnswer(row.answer);
    const std::string name(MethodName(method));
    // The missing answer is tested before MethodAnswers, which needs a value to look at. A
    // matching method name is not enough: the answer must also be one that method takes.
    if (row.method != name || !answer || !MethodAnswers(method, *answer))
        throw ReplayError(Say("試行 " + std::to_string(row.trial) + " の行（" + row.method + "、答え '" + row.answer
                                  + "'）は、この計画の測定法 " + name + " の行ではありません",
                              "the row of trial " + std::to_string(row.trial) + " (" + row.method + ", answer '"
                                  + row.answer + "') is not one of this plan's method, " + name));
    return *answer;
}

void ReplayedPastTheEnd(const ResultRow& row)
{
    throw ReplayError(Say("試行 " + std::to_string(row.trial) + " の提示 " + std::to_string(row.presentation)
                              + " は、この計画の試行が終わった後にあります",
                          "presentation " + std::to_string(row.presentation) + " of trial " + std::to_string(row.trial)
                              + " comes after this plan's trial has ended"));
}

} // namespace mlstim
