/*
 * Builds the bilingual messages for the two breaches of the trial rule and throws them as
 * ResultsError with the file and line of the offending row. TrialRule calls these functions from
 * its rate and withdraw methods.
 */
#include "experiment/trial_rule.h"

#include "experiment/language.h"
#include "experiment/results_reader.h"

namespace mlstim {

void RatedTwice(std::int32_t trial, std::int64_t earlierLine, const std::string& file, std::int64_t line)
{
    const std::string number = std::to_string(trial);
    const std::string earlier = earlierLine > 0 ? std::to_string(earlierLine) : std::string();
    throw ResultsError(file, line,
                       Say("試行 " + number + " を評定していますが、この試行には取り消されていない評定がすでにあります"
                               + (earlier.empty() ? "" : "（" + earlier + " 行目）")
                               + "。試行を評定し直せるのは、その評定を取り消した後だけです",
                           "the row rates trial " + number + ", which already has a standing rating"
                               + (earlier.empty() ? "" : " (line " + earlier + ")")
                               + "; a trial is rated again only after its rating is withdrawn"));
}

// This must never return: withdraw goes on to dereference the iterator it has just found to be
// end().
void WithdrawsNothing(std::int32_t trial, const std::string& file, std::int64_t line)
{
    const std::string number = std::to_string(trial);
    throw ResultsError(file, line,
                       Say("試行 " + number + " の評定を取り消していますが、取り消せる評定がありません",
                           "the row withdraws a rating of trial " + number + ", which has none standing"));
}

} // namespace mlstim
