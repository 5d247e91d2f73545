/*
 * Translates a key in two steps and applies it to a session run. KeyFromName makes a command
 * without knowing the trial, MethodKeyOf reads that command by the trial's method, and FeedKey
 * sends the outcome to the run. Start, withdraw and pause go straight to the run, while rating,
 * arrow and accept keys count only once the trial is painted. An empty command or MethodKey means
 * that nothing happens.
 */
#include "experiment/run/run_keys.h"

namespace mlstim {

KeyCommand KeyFromName(std::string_view key, bool shift, bool otherModifier)
{
    if (otherModifier)
        return {};
    if (key == "ArrowLeft" || key == "ArrowDown" || key == "ArrowRight" || key == "ArrowUp") {
        KeyCommand command{KeyCommand::Arrow};
        // ← and ↓ share -1, so horizontal is needed to tell them apart for methods where only ←
        // and → answer.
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

MethodKey MethodKeyOf(const KeyCommand& command, Method method, Side comparisonSide)
{
    switch (method) {
    case Method::Rating:
        break;
    case Method::Adjustment:
        if (command.kind == KeyCommand::Arrow)
            return {command.direction, command.coarse, std::nullopt};
        if (command.kind == KeyCommand::Accept)
            return {0, false, Answer::Accepted};
        break;
    case Method::Limits: {
        static constexpr Answer Limits[] = {Answer::Shorter, Answer::Equal, Answer::Longer};
        // The table is in key order: key 1 reads index 0, Shorter, and key 3 reads index 2,
        // Longer. The bound keeps keys 4 to 7 from reading past its end; ratings start at 1.
        if (command.kind == KeyCommand::Rate && command.rating <= 3)
            return {0, false, Limits[command.rating - 1]};
        break;
    }
    case Method::Constant:
    case Method::Staircase:
        if (command.kind == KeyCommand::Arrow && command.horizontal) {
            const Side longer = command.direction < 0 ? Side::Left : Side::Right;
            // With the comparison on the right, ← names the left figure and gives Test; with it on
            // the left, the same key gives Comparison.
            return {0, false, longer == comparisonSide ? Answer::Comparison : Answer::Test};
        }
        break;
    }
    return {};
}

std::string_view ShownKeyName(std::string_view name)
{
    if (name == "ArrowLeft")
        return "←";
    if (name == "ArrowRight")
        return "→";
    if (name == "ArrowUp")
        return "↑";
    if (name == "ArrowDown")
        return "↓";
    return name;
}

bool FeedKey(SessionRun& run, const KeyCommand& command, std::int64_t responseMs,
             std::chrono::system_clock::time_point when)
{
    switch (command.kind) {
    case KeyCommand::Start:
        run.start();
        return false;
    case KeyCommand::Withdraw:
        run.withdraw(when);
        return false;
    case KeyCommand::Pause:
        if (run.stage() == SessionRun::Stage::Paused)
            run.resume();
        else
            run.pause();
        return false;
    case KeyCommand::None:
        return false;
    case KeyCommand::Rate:
    case KeyCommand::Arrow:
    case KeyCommand::Accept:
        break;
    }
    if (!run.trialPainted())
        return false;
    // No trial run means a rating trial, where arrows and Enter are dropped.
    const TrialRun* method = run.trialRun();
    if (!method) {
        if (command.kind == KeyCommand::Rate)
            run.rate(command.rating, responseMs, when);
        return false;
    }
    const Trial& trial = run.session().trials[run.trialIndex()];
    const MethodKey key = MethodKeyOf(command, method->method(), trial.comparisonSide);
    // MethodKeyOf sets a direction or an answer, never both. Adjusting is the one path that can
    // ask for a redraw.
    if (key.direction != 0)
        return run.adjust(key.direction, key.coarse);
    if (key.answer)
        run.answer(*key.answer, responseMs, when);
    return false;
}

} // namespace mlstim
