#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/design/method.h"
#include "stimulus/error.h"
#include "stimulus/fields.h"
#include "stimulus/parameters.h"

namespace mlstim {

// A plan that cannot be used, with what the user needs to find the fault.
// The message reads "FILE: line L, column C: DETAIL" (without the line or
// the column when the fault has none).
class PlanError : public Error {
public:
    // column: a name, or "3" for a cell past the header; line 0: the whole file.
    PlanError(std::string file, std::int64_t line, std::string column, std::string detail);
};

// The largest `repeats` of one condition, and the most trials a whole plan
// may make. A session of 100,000 one-key trials is already days of work; the
// bounds stop a typo (repeats 1000000) from building a sequence, a sidecar
// and a progress bar of absurd size.
inline constexpr std::int32_t MaxRepeats = 1000;
inline constexpr std::int64_t MaxPlanTrials = 100000;

// The twelve parameters' converted values, in the order of Parameters.
using ParameterValues = std::array<std::int32_t, Parameters.size()>;

// The index of a parameter in Parameters (and in ParameterValues).
std::size_t ParameterIndex(const Parameter& parameter);

// Converts all twelve texts strictly: a comparison text that is not an
// integer is refused here too, although the window reads it as 0, so that a
// typo in a file cannot silently become a zero-length comparison. Returns the
// first parameter that does not convert, or null with every value set.
const Parameter* ConvertParameters(const FieldTexts& texts, ParameterValues& values);

// The largest length in pixels a method's column may give, and the most
// presentations a staircase track or comparison lengths a row may have: far
// beyond any screen or session, small enough that no sum of them overflows.
inline constexpr std::int32_t MaxMethodLength = 10000;

// The most characters (code points) of a row's instruction: a sentence, at
// most two lines on the trial screen in Japanese, never a paragraph that
// pushes the stimuli down.
inline constexpr std::size_t MaxInstructionLength = 60;
inline constexpr std::int32_t MaxMethodCount = 1000;

// The settings of a row's method, each blank cell at its default (see
// experiment/method.h); a rating row keeps the defaults, which it does not use.
struct MethodSettings {
    std::optional<std::int32_t> startLength; // adjustment: the start, when given
    std::int32_t startOffset = 30;  // adjustment, staircase: the start's distance from the main line
    std::int32_t step = 5;          // adjustment (with Shift), limits, constant (min..max), staircase (the first)
    std::int32_t minLength = 1;
    std::int32_t maxLength = 400;
    std::int32_t minStep = 1;       // staircase
    std::int32_t reversals = 12;    // staircase, per track
    std::int32_t maxTrials = 50;    // staircase, presentations per track
    // constant: the comparison lengths, from `comp-lengths` or min..max by step.
    std::vector<std::int32_t> compLengths;
};

// One condition of a plan.
struct PlanRow {
    std::int64_t line = 0;   // where the row starts in the file; the header is line 1
    std::string label;       // free text, "" when the plan has no label column
    // A line shown under the standard instruction on the row's trials, as
    // text ("上の線分の右側を判断してください"); "" for none. At most
    // MaxInstructionLength characters, no control characters.
    std::string instruction;
    std::int32_t repeats = 1;
    std::string kindText;    // as typed; "inward" when the plan has no kind column
    std::int32_t kind = FigureKind::InwardOnly;
    FieldTexts texts;        // as typed; a missing column or blank cell keeps the initial text
    ParameterValues values{};
    Method method = Method::Rating;
    MethodSettings settings;

    // The trials the row makes per repeat: one per comparison length for
    // constant stimuli, one otherwise.
    std::int32_t trialsPerRepeat() const;
    // The main line's length in pixels.
    std::int32_t mainLength() const;
};

// A checked plan: every row converts and draws.
struct Plan {
    std::string path;     // as given
    std::string fileName; // the last part of the path
    std::string sha256;   // of the file's bytes, as 64 lower-case hex digits
    std::vector<std::string> columns; // the header, in the file's order
    std::vector<PlanRow> rows;

    // The number of trials: the sum of the rows' repeats, times their
    // comparison lengths for constant stimuli.
    std::int64_t trialCount() const;
};

// Reads and checks the plan file at path: UTF-8 (a leading byte-order mark
// is skipped), RFC 4180 CSV with lines ended by CRLF, LF or CR alone, a
// header row naming columns among the twelve parameters, `kind`, `repeats`,
// `label`, `instruction`, `method` and the methods' columns (experiment/method.h), each at
// most once, and at least one row. The file name must
// be UTF-8 text without control characters. Every cell must be valid UTF-8;
// every row must have as many cells as the header; a blank cell keeps the
// column's default, as a missing column does (the field's initial text,
// inward, 1 repeat, no label); every other parameter cell must convert
// (ConvertParameters); the kind must be one ParseFigureKind accepts; repeats
// must be an integer from 1 to MaxRepeats, the whole plan at most
// MaxPlanTrials trials; a row's method column may fill only the columns
// the method uses (never `comp-length` beside rating), each a length,
// step or count in its range and consistent with the others; and every row
// must draw. The first fault found
// raises PlanError, its message in the session's language; nothing is
// returned for a plan with a fault.
Plan ReadPlan(const std::string& path);

// As ReadPlan, on bytes already read; path names the file in messages.
Plan ParsePlan(std::string_view bytes, const std::string& path);

// The last part of a path ("plans/fin-angle.csv" -> "fin-angle.csv"), and
// that name without its last extension ("fin-angle").
std::string FileNameOf(std::string_view path);
std::string FileStemOf(std::string_view path);

} // namespace mlstim
