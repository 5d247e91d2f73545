#include "experiment/run/run_keys.h"

namespace mlstim {

KeyCommand KeyFromName(std::string_view key, bool shift, bool otherModifier)
{
    if (otherModifier)
        return {};
    if (key == "ArrowLeft" || key == "ArrowDown" || key == "ArrowRight" || key == "ArrowUp") {
        KeyCommand command{KeyCommand::Arrow};
        command.direction = key == "ArrowLeft" || key == "ArrowDown" ? -1 : +1;
        command.coarse = shift;
        command.horizontal = key == "ArrowLeft" || key == "ArrowRight";
        return command;
    }
    if (key.size() == 1 && key[0] >= '1' && key[0] <= '7')
        return {KeyCommand::Rate, key[0] - '0'};
    if (key == "Enter")
        return {KeyCommand::Accept};
    if (key == "Backspace")
        return {KeyCommand::Withdraw};
    if (key == "Escape")
        return {KeyCommand::Pause};
    if (key == " ")
        return {KeyCommand::Start};
    return {};
}

bool FeedKey(SessionRun& run, const KeyCommand& command, std::int64_t responseMs,
             std::chrono::system_clock::time_point when)
{
    const TrialRun* method = run.trialRun();
    switch (command.kind) {
    case KeyCommand::Start:
        run.start();
        break;
    case KeyCommand::Rate:
        if (!run.trialPainted())
            break;
        if (method) {
            // Limits: 1 shorter, 2 equal, 3 longer.
            static constexpr Answer Limits[] = {Answer::Shorter, Answer::Equal, Answer::Longer};
            if (method->method() == Method::Limits && command.rating <= 3)
                run.answer(Limits[command.rating - 1], responseMs, when);
        } else {
            run.rate(command.rating, responseMs, when);
        }
        break;
    case KeyCommand::Arrow:
        if (!method || !run.trialPainted())
            break;
        if (method->method() == Method::Adjustment)
            return run.adjust(command.direction, command.coarse);
        if (command.horizontal && (method->method() == Method::Constant || method->method() == Method::Staircase)) {
            // ← the left figure looks longer, → the right one: the
            // comparison's side says which figure that is.
            const Side longer = command.direction < 0 ? Side::Left : Side::Right;
            const Trial& trial = run.session().trials[run.trialIndex()];
            run.answer(longer == trial.comparisonSide ? Answer::Comparison : Answer::Test, responseMs, when);
        }
        break;
    case KeyCommand::Accept:
        if (method && method->method() == Method::Adjustment && run.trialPainted())
            run.answer(Answer::Accepted, responseMs, when);
        break;
    case KeyCommand::Withdraw:
        run.withdraw(when);
        break;
    case KeyCommand::Pause:
        if (run.stage() == SessionRun::Stage::Paused)
            run.resume();
        else
            run.pause();
        break;
    case KeyCommand::None:
        break;
    }
    return false;
}

} // namespace mlstim
