// A trial's results row with plain arguments (mlstim_web.h): the row
// module's calls, which leave JSON out to stay small.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "language/language.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_call.h"
#include "web/module/web_trial_row.h"

using namespace mlstim;
using namespace mlstim::web;

namespace {

// The stimuli of the rows to come, and the last row made.
struct RowState {
    // Set by mlstim_row_stimuli and used by each mlstim_trial_row after it, so the stimuli must be
    // given before the first row.
    FieldTexts texts;
    std::int32_t kind = FigureKind::InwardOnly;
    // Owns the strings that the line and cell calls return pointers into.
    TrialRow row;
};

RowState& State()
{
    // One state for the whole module, made on first use: it has to outlive a call, since a row
    // takes several calls to set up and read.
    static RowState state;
    return state;
}

std::uint64_t SeedFromDigits(std::string_view digits)
{
    std::uint64_t seed = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, fault] = std::from_chars(digits.data(), end, seed);
    // "12a" parses as 12 but stops before the end; "18446744073709551616", one past the largest
    // 64-bit value, sets fault. A minus sign or a leading space is refused too, as from_chars
    // skips neither for an unsigned number.
    if (digits.empty() || fault != std::errc() || stop != end) {
        const std::string shown(digits);
        throw Error(Say("シード '" + shown + "' が 0 以上の整数ではありません",
                        "the seed '" + shown + "' is not a whole number from 0"));
    }
    return seed;
}

std::string Text(const char* text)
{
    // Building a std::string from null is undefined, so null becomes "".
    return text ? text : "";
}

} // namespace

extern "C" const char* mlstim_row_stimuli(const char* kind, const char* mainLength, const char* mainWidth,
                                          const char* frameGray, const char* fillGray, const char* frameThickness,
                                          const char* finThickness, const char* finGray, const char* finLength,
                                          const char* finAngle, const char* pairGap, const char* compLength,
                                          const char* compWidth)
{
    return Run([&] {
        PlainStimuli stimuli =
            StimuliFromArguments(kind, mainLength, mainWidth, frameGray, fillGray, frameThickness, finThickness,
                                 finGray, finLength, finAngle, pairGap, compLength, compWidth);
        // Reached only when the arguments were accepted; if reading them throws, the earlier
        // stimuli stay.
        State().texts = std::move(stimuli.texts);
        State().kind = stimuli.kind;
    });
}

extern "C" const char* mlstim_trial_row(const char* participant, const char* plan, const char* seed, int trial,
                                        int block, int planLine, const char* label, const char* side, int rating,
                                        double rtMs, const char* time, double pixelPitch, double viewingDistance)
{
    return Run([&] {
        TrialRowValues values;
        values.participant = Text(participant);
        values.plan = Text(plan);
        // The seed comes as digits because a JavaScript number would round large ones:
        // 9007199254740993 would become 9007199254740992.
        values.seed = SeedFromDigits(Text(seed));
        values.trial = trial;
        values.block = block;
        values.planLine = planLine;
        values.label = Text(label);
        values.side = Text(side);
        values.rating = rating;
        values.rtMs = rtMs;
        values.time = Text(time);
        values.pixelPitchMm = pixelPitch;
        values.viewingDistanceCm = viewingDistance;
        // If MakeTrialRow throws, the last row made stays in place, so the caller should look at
        // this call's answer before it reads the line or the cells.
        State().row = MakeTrialRow(State().texts, State().kind, values);
    });
}

extern "C" const char* mlstim_trial_row_line(void)
{
    // The pointer is into the stored row and holds until the next row replaces it, so the caller
    // must copy the text before then.
    return State().row.line.c_str();
}

extern "C" const char* mlstim_trial_row_cell(int column)
{
    const std::vector<std::string>& cells = State().row.cells;
    // Columns count from 0; one outside the row gives "" and not null.
    return column >= 0 && static_cast<std::size_t>(column) < cells.size() ? cells[column].c_str() : "";
}
