#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/design/method.h"
#include "experiment/design/plan.h"
#include "experiment/run/session_files.h"

namespace mlstim {

// The words of a session's screens, in the session's language, as plain
// text: the desktop window and the browser page show the same sentences.

// What the observer does on a trial of the method, with its keys: the rating
// instruction (three lines) or one sentence. step: the adjustment's coarse
// step in pixels.
std::string TaskSentence(Method method, std::int32_t step);
// The same with the step as a text (the jsPsych plugin's tables put
// "{step}" there, for the plugin to fill in).
std::string TaskSentence(Method method, std::string_view step);

// The screen before the first trial: its title, its paragraphs (a resumed
// session's state, what the trials ask, the main line's length, the count)
// and the line that says how to start.
struct InstructionText {
    std::string title;
    std::vector<std::string> paragraphs;
    std::string start;
};
InstructionText SessionInstruction(const Plan& plan, const OpenSession& session);

// The line above a trial shown again because its rating was withdrawn.
std::string ShownAgainNotice(std::int32_t trial);

// "試行 3 / 40" above the progress bar.
std::string TrialProgressText(std::int32_t number, std::size_t count);

} // namespace mlstim
