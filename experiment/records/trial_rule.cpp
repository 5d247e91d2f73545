/*
 * Checks the rows of a results file one at a time, in file order, and raises ResultsError at a row
 * that cannot follow those before it. PresentationRule keeps the method, count and last line of
 * each trial and compares the next row with them. The free functions hold no state: they build a
 * message in both languages and throw it, for TrialRule's ratings and withdrawals as well as for
 * mixed methods here.
 */
#include "experiment/records/trial_rule.h"

#include "language/language.h"
#include "experiment/records/results_reader.h"

namespace mlstim {

void RatedTwice(std::int32_t trial, std::int64_t earlierLine, const std::string& file, std::int64_t line)
{
    const std::string number = std::to_string(trial);
    // A line of 0 or less means the earlier row's place is not known; the message then leaves out
    // the parenthesis.
    const std::string earlier = earlierLine > 0 ? std::to_string(earlierLine) : std::string();
    throw ResultsError(file, line,
                       Say("試行 " + number + " を評定していますが、この試行には取り消されていない評定がすでにあります"
                               + (earlier.empty() ? "" : "（" + earlier + " 行目）")
                               + "。試行を評定し直せるのは、その評定を取り消した後だけです",
                           "the row rates trial " + number + ", which already has a standing rating"
                               + (earlier.empty() ? "" : " (line " + earlier + ")")
                               + "; a trial is rated again only after its rating is withdrawn"));
}

void WithdrawsNothing(std::int32_t trial, const std::string& file, std::int64_t line)
{
    const std::string number = std::to_string(trial);
    throw ResultsError(file, line,
                       Say("試行 " + number + " の評定を取り消していますが、取り消せる評定がありません",
                           "the row withdraws a rating of trial " + number + ", which has none standing"));
}

void MixedMethods(std::int32_t trial, std::int64_t earlierLine, const std::string& file, std::int64_t line)
{
    const std::string number = std::to_string(trial);
    const std::string earlier = earlierLine > 0 ? std::to_string(earlierLine) : std::string();
    throw ResultsError(file, line,
                       Say("試行 " + number + " の測定法が、この試行の前の行"
                               + (earlier.empty() ? "" : "（" + earlier + " 行目）") + "と違います",
                           "the row gives trial " + number + " another method than its earlier row"
                               + (earlier.empty() ? "" : " (line " + earlier + ")") + " does"));
}

// The trial's state changes only after all the checks pass, so a refused row leaves its method,
// count and line as they were.
void PresentationRule::add(std::int32_t trial, Method method, std::int32_t presentation, const std::string& file,
                           std::int64_t line)
{
    Seen& seen = m_trials[trial];
    // A trial met for the first time carries a default method that no row gave it, so methods are
    // compared only once a row has been accepted.
    if (seen.presentations > 0 && seen.method != method)
        MixedMethods(trial, seen.line, file, line);
    const bool single = method == Method::Adjustment || method == Method::Constant;
    const std::string number = std::to_string(trial);
    // This has to be a check of its own: a second adjustment row numbered 2 would pass the
    // sequence test below.
    if (single && seen.presentations > 0)
        throw ResultsError(file, line,
                           Say("試行 " + number + "（" + std::string(MethodName(method)) + "）にはすでに行があります（"
                                   + std::to_string(seen.line) + " 行目）。この測定法の試行は 1 行だけです",
                               "trial " + number + " (" + std::string(MethodName(method))
                                   + ") already has its row (line " + std::to_string(seen.line)
                                   + "); a trial of this method has exactly one"));
    // After two accepted rows only 3 passes; a repeated 2 and a jump to 4 are both refused. A
    // trial's first row must be 1.
    if (presentation != seen.presentations + 1)
        throw ResultsError(file, line,
                           Say("試行 " + number + " の提示 " + std::to_string(presentation) + " ですが、次は提示 "
                                   + std::to_string(seen.presentations + 1) + " のはずです",
                               "the row is presentation " + std::to_string(presentation) + " of trial " + number
                                   + ", where presentation " + std::to_string(seen.presentations + 1)
                                   + " comes next"));
    seen.method = method;
    seen.presentations = presentation;
    seen.line = line;
}

// Looks up without inserting, so asking about an unknown trial adds no entry. An entry left by a
// refused first row also gives 0.
std::int32_t PresentationRule::presentations(std::int32_t trial) const
{
    const auto found = m_trials.find(trial);
    return found == m_trials.end() ? 0 : found->second.presentations;
}

} // namespace mlstim
