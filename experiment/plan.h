#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One condition of a plan.
struct PlanRow {
    std::int64_t line = 0;   // where the row starts in the file; the header is line 1
    std::string label;       // free text, "" when the plan has no label column
    std::int32_t repeats = 1;
    std::string kindText;    // as typed; "inward" when the plan has no kind column
    std::int32_t kind = FigureKind::InwardOnly;
    FieldTexts texts;        // as typed; a missing column or blank cell keeps the initial text
    ParameterValues values{};
};

// A checked plan: every row converts and draws.
struct Plan {
    std::string path;     // as given
    std::string fileName; // the last part of the path
    std::string sha256;   // of the file's bytes, as 64 lower-case hex digits
    std::vector<std::string> columns; // the header, in the file's order
    std::vector<PlanRow> rows;

    // The number of trials: the sum of the rows' repeats.
    std::int64_t trialCount() const;
};

// Reads and checks the plan file at path: UTF-8 (a leading byte-order mark
// is skipped), RFC 4180 CSV with lines ended by CRLF, LF or CR alone, a
// header row naming columns among the twelve parameters, `kind`, `repeats`
// and `label`, each at most once, and at least one row. The file name must
// be UTF-8 text without control characters. Every cell must be valid UTF-8;
// every row must have as many cells as the header; a blank cell keeps the
// column's default, as a missing column does (the field's initial text,
// inward, 1 repeat, no label); every other parameter cell must convert
// (ConvertParameters); the kind must be one ParseFigureKind accepts; repeats
// must be an integer from 1 to MaxRepeats, the whole plan at most
// MaxPlanTrials trials; and every row must draw. The first fault found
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
