/*
 * Turns a ResultRow into one CSV line and back through a single table of columns, so the header,
 * the written rows and the checks on reading share one order. FormatResultRow walks the table and
 * calls each column's writer; RowReader in results_reader.cpp walks the same table and hands each
 * cell to that column's reader, which fills the row or returns a CellFault. Order matters: the
 * readers of wording, score, method and answer look at fields that earlier columns have just set.
 * The row is reused from line to line, so a reader must also overwrite its field when the cell is
 * blank.
 */
#include "experiment/records/results_row.h"

#include <charconv>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "experiment/base/csv.h"
#include "experiment/base/local_time.h"
#include "experiment/design/method.h"
#include "experiment/design/participant.h"
#include "experiment/design/rating_scale.h"
#include "stimulus/str_to_decimal.h"
#include "stimulus/str_to_int.h"

namespace mlstim {

namespace {

using Fault = std::optional<CellFault>;

// The format is compiled: the browser's trial module then carries fmt's
// writer of a fixed-point double alone, not its whole run-time formatter.
std::string Fixed4(double value)
{
    // Rounds to four decimals and pads with zeros: 2.5 becomes 2.5000 and 1.23456 becomes 1.2346,
    // so a row read back holds the rounded angle.
    return fmt::format(FMT_COMPILE("{:.4f}"), value);
}

// Reads a whole cell as a decimal integer of the field's own type. Blanks, a leading plus sign and
// a number too large for the type are refused, since std::from_chars accepts none of them.
template <typename Integer>
bool ParseInteger(std::string_view text, Integer& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The parse must end at the cell's end: for "12x" from_chars stops at the x without an error,
    // and only the pointer check refuses it. By then value already holds 12, so callers must not
    // use it after false.
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// A visual angle: any finite decimal, negative for a condition with a
// negative length, which draws like any other.
bool ParseDegrees(std::string_view text, double& value)
{
    const std::optional<double> read = TryStrToDecimal(text);
    if (read)
        value = *read;
    // On failure value keeps what it held before.
    return read.has_value();
}

// The cells of the columns that share a form.
template <std::string ResultRow::*Field>
void WriteText(std::string& line, const ResultRow& row, std::size_t)
{
    AppendCsvCell(line, row.*Field);
}

// For free text: no cell is refused here, an empty one included.
template <std::string ResultRow::*Field>
Fault ReadText(std::string_view cell, ResultRow& row, std::size_t)
{
    (row.*Field).assign(cell);
    return std::nullopt;
}

template <auto Field>
void WriteNumber(std::string& line, const ResultRow& row, std::size_t)
{
    AppendCsvCell(line, std::to_string(row.*Field));
}

// A count or a length that is blank when 0 (not used by the row's method).
template <std::int32_t ResultRow::*Field>
void WriteBlankOrNumber(std::string& line, const ResultRow& row, std::size_t)
{
    // Writes nothing for 0; FormatResultRow adds the commas itself, so the blank cell still takes
    // its place in the line.
    if (row.*Field != 0)
        AppendCsvCell(line, std::to_string(row.*Field));
}

template <std::int32_t ResultRow::*Field>
Fault ReadBlankOrNumber(std::string_view cell, ResultRow& row, std::size_t)
{
    if (cell.empty()) {
        // Must be set, not skipped: after a row with series 7, a blank cell would otherwise leave
        // the 7 in the reused row.
        row.*Field = 0;
        return std::nullopt;
    }
    // A written 0 passes as well and gives the same value as a blank. A negative number parses but
    // is refused by the second test.
    if (!ParseInteger(cell, row.*Field) || row.*Field < 0)
        return CellFault{"0 以上の整数または空欄", "an integer from 0, or blank"};
    return std::nullopt;
}

template <double ResultRow::*Field>
void WriteDegrees(std::string& line, const ResultRow& row, std::size_t)
{
    AppendCsvCell(line, Fixed4(row.*Field));
}

template <double ResultRow::*Field>
Fault ReadDegrees(std::string_view cell, ResultRow& row, std::size_t)
{
    if (!ParseDegrees(cell, row.*Field))
        return CellFault{"度単位の角度", "an angle in degrees"};
    return std::nullopt;
}

// Builds the table in file order: the leading columns, one column for each entry of Parameters,
// then the rest. Moving an entry changes the file format as well as the order of the checks.
std::vector<ResultColumn> MakeColumns()
{
    // Each entry holds the column's name, an index that only the parameter columns use, whether it
    // repeats, its writer and its reader. Mark a column as repeating only if its check depends on
    // its own cell alone, because RowReader skips the reader when the cell equals the one before.
    std::vector<ResultColumn> columns{
        {"participant", 0, true, WriteText<&ResultRow::participant>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             row.participant.assign(cell);
             // ParticipantProblem describes what is wrong with the ID; an empty description means
             // it is accepted.
             if (!ParticipantProblem(row.participant).empty())
                 return CellFault{"参加者ID", "a participant ID"};
             return std::nullopt;
         }},
        {"plan", 0, true, WriteText<&ResultRow::plan>, ReadText<&ResultRow::plan>},
        {"seed", 0, true, WriteNumber<&ResultRow::seed>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             // Any value that fits the field's type is a seed; there is no further range.
             if (!ParseInteger(cell, row.seed))
                 return CellFault{"シード", "a seed"};
             return std::nullopt;
         }},
        {"trial", 0, false, WriteNumber<&ResultRow::trial>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (!ParseInteger(cell, row.trial) || row.trial < 1)
                 return CellFault{"試行番号", "a trial number"};
             return std::nullopt;
         }},
        {"block", 0, true, WriteNumber<&ResultRow::block>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (!ParseInteger(cell, row.block) || row.block < 1)
                 return CellFault{"ブロック番号", "a block number"};
             return std::nullopt;
         }},
        {"plan-line", 0, false, WriteNumber<&ResultRow::planLine>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             // Line 1 is the plan's header.
             if (!ParseInteger(cell, row.planLine) || row.planLine < 2)
                 return CellFault{"計画の条件の行番号", "a line of a plan's condition"};
             return std::nullopt;
         }},
        {"label", 0, true, WriteText<&ResultRow::label>, ReadText<&ResultRow::label>},
        {"kind", 0, true, WriteText<&ResultRow::kind>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             row.kind.assign(cell);
             const std::optional<std::int32_t> kind = ParseFigureKind(row.kind);
             if (!kind)
                 return CellFault{"図形の種類", "a figure kind"};
             // The name and its index are set together. When the next row repeats the cell, this
             // reader is skipped and both stay valid in the reused row.
             row.kindIndex = *kind;
             return std::nullopt;
         }},
    };
    // The texts as the plan gave them, converted as ConvertParameters does.
    for (std::size_t i = 0; i < Parameters.size(); ++i)
        columns.push_back({std::string(Parameters[i].name), i, true,
                           [](std::string& line, const ResultRow& row, std::size_t parameter) {
                               // The index comes in as an argument rather than a capture, so the
                               // same pair of functions serves every parameter column.
                               AppendCsvCell(line, row.texts.*Parameters[parameter].text);
                           },
                           [](std::string_view cell, ResultRow& row, std::size_t parameter) -> Fault {
                               (row.texts.*Parameters[parameter].text).assign(cell);
                               // Both forms are kept: the text, so that writing the row gives back
                               // the same characters, and the number, stored in values under the
                               // index the parameter has in Parameters.
                               const std::optional<std::int32_t> value = TryStrToInt(cell);
                               if (!value)
                                   return CellFault{"整数", "an integer"};
                               row.values[parameter] = *value;
                               return std::nullopt;
                           }});
    // A separate list because the parameter columns, added by the loop above, stand between it and
    // the leading ones.
    const std::vector<ResultColumn> rest{
        {"comparison-side", 0, true,
         [](std::string& line, const ResultRow& row, std::size_t) { AppendCsvCell(line, SideName(row.comparisonSide)); },
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             const std::optional<Side> side = ParseSide(cell);
             if (!side)
                 return CellFault{"側（right または left）", "a side, right or left"};
             row.comparisonSide = *side;
             return std::nullopt;
         }},
        // Blank on the rows of the other methods (rating 0); the method
        // column checks which.
        {"rating", 0, false,
         [](std::string& line, const ResultRow& row, std::size_t) {
             AppendCsvCell(line, row.rating == 0 ? std::string() : std::to_string(row.rating));
         },
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (cell.empty()) {
                 // Clears the rating of the row before, since the wording, score and method
                 // columns decide by this field whether the row has a rating.
                 row.rating = 0;
                 return std::nullopt;
             }
             // Parsing is not enough: the number must also be on the rating scale.
             if (!ParseInteger(cell, row.rating) || !FindRating(row.rating))
                 return CellFault{" 1～7 の評定", "a rating from 1 to 7"};
             return std::nullopt;
         }},
        // The wording and the score are those of the rating read before.
        {"wording", 0, false, WriteText<&ResultRow::wording>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             // A null category means a row without a rating, on which the cell has to be blank.
             const RatingCategory* category = FindRating(row.rating);
             if (!category) {
                 if (!cell.empty())
                     return CellFault{"空欄（評定のない行）", "blank on a row without a rating"};
                 row.wording.clear();
                 return std::nullopt;
             }
             // Compared exactly, so a difference in case or a stray space is a fault.
             if (cell != category->wording)
                 return CellFault{"評定 " + std::to_string(row.rating) + " の言葉 '" + std::string(category->wording)
                                      + "' ",
                                  "the wording of rating " + std::to_string(row.rating) + ", '"
                                      + std::string(category->wording) + "'"};
             row.wording.assign(cell);
             return std::nullopt;
         }},
        {"score", 0, false,
         [](std::string& line, const ResultRow& row, std::size_t) {
             // Blankness follows the rating, not the score: a rated row whose score is 0 is
             // written as 0, not as a blank.
             AppendCsvCell(line, row.rating == 0 ? std::string() : std::to_string(row.score));
         },
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             const RatingCategory* category = FindRating(row.rating);
             if (!category) {
                 row.score = 0;
                 if (!cell.empty())
                     return CellFault{"空欄（評定のない行）", "blank on a row without a rating"};
                 return std::nullopt;
             }
             if (!ParseInteger(cell, row.score) || row.score != category->score)
                 return CellFault{"評定 " + std::to_string(row.rating) + " の得点 " + std::to_string(category->score)
                                      + " ",
                                  "the score of rating " + std::to_string(row.rating) + ", "
                                      + std::to_string(category->score)};
             return std::nullopt;
         }},
        {"rt-ms", 0, false, WriteNumber<&ResultRow::rtMs>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (!ParseInteger(cell, row.rtMs) || row.rtMs < 0)
                 return CellFault{"ミリ秒単位の反応時間", "a response time in milliseconds"};
             return std::nullopt;
         }},
        {"time", 0, true, WriteText<&ResultRow::time>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             row.time.assign(cell);
             if (!IsLocalIsoTime(row.time))
                 return CellFault{" 2026-12-15T14:03:07+09:00 のような地方時",
                                  "a local time like 2026-12-15T14:03:07+09:00"};
             return std::nullopt;
         }},
        {"main-length-deg", 0, true, WriteDegrees<&ResultRow::mainLengthDeg>, ReadDegrees<&ResultRow::mainLengthDeg>},
        {"comp-length-deg", 0, true, WriteDegrees<&ResultRow::compLengthDeg>, ReadDegrees<&ResultRow::compLengthDeg>},
        {"withdrawn", 0, true,
         [](std::string& line, const ResultRow& row, std::size_t) { AppendCsvCell(line, row.withdrawn ? "1" : "0"); },
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (cell != "0" && cell != "1")
                 return CellFault{" 0 または 1 ", "0 or 1"};
             row.withdrawn = cell == "1";
             return std::nullopt;
         }},
        // The method's columns. Each is checked against the method read
        // before it; the method against the rating and the withdrawal.
        {"method", 0, false, WriteText<&ResultRow::method>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             const std::optional<Method> method = ParseMethod(cell);
             if (!method)
                 return CellFault{"測定法（rating、adjustment、limits、constant、staircase）",
                                  "a method: rating, adjustment, limits, constant or staircase"};
             // Both sides must agree: "limits" beside rating 5 compares false with true and is a
             // fault, and so is "rating" beside a blank rating, true with false. The message names
             // whichever side is at odds.
             if ((*method == Method::Rating) != (row.rating != 0))
                 return CellFault{*method == Method::Rating ? "評定のない行の測定法" : "評定のある行の測定法",
                                  *method == Method::Rating ? "the method of a row without a rating"
                                                            : "the method of a row with a rating"};
             // EffectiveRatings::add files a row with rating 0 as a presentation without looking
             // at withdrawn, so a withdrawal of another method has to be stopped here.
             if (*method != Method::Rating && row.withdrawn)
                 return CellFault{"取り消しの行の測定法（取り消せるのは評定だけです）",
                                  "the method of a withdrawal (only ratings are withdrawn)"};
             row.method.assign(cell);
             return std::nullopt;
         }},
        {"presentation", 0, true, WriteNumber<&ResultRow::presentation>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (!ParseInteger(cell, row.presentation) || row.presentation < 1)
                 return CellFault{"提示の番号", "a presentation number"};
             return std::nullopt;
         }},
        {"series", 0, false, WriteBlankOrNumber<&ResultRow::series>, ReadBlankOrNumber<&ResultRow::series>},
        {"direction", 0, false, WriteText<&ResultRow::direction>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (!cell.empty() && cell != Ascending && cell != Descending)
                 return CellFault{"方向（ascending、descending または空欄）", "a direction: ascending, descending or blank"};
             row.direction.assign(cell);
             return std::nullopt;
         }},
        {"start-length", 0, false, WriteBlankOrNumber<&ResultRow::startLength>,
         ReadBlankOrNumber<&ResultRow::startLength>},
        {"answer", 0, false, WriteText<&ResultRow::answer>,
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             // Dereferenced without a test because the method column stands earlier and has
             // already stored a name that ParseMethod accepts.
             const Method method = *ParseMethod(row.method);
             const std::optional<Answer> answer = ParseAnswer(cell);
             // The conditional splits the rule in two: on a rating row the cell must be blank; on
             // any other it must parse as an answer and be one that this method allows. A blank is
             // therefore a fault on a staircase row unless ParseAnswer accepts it.
             if (method == Method::Rating ? !cell.empty() : !answer || !MethodAnswers(method, *answer))
                 return CellFault{"測定法 " + row.method + " の答え", "an answer of the method " + row.method};
             row.answer.assign(cell);
             return std::nullopt;
         }},
        // An adjustment's count, 0 included; blank on the other methods' rows.
        {"changes", 0, false,
         [](std::string& line, const ResultRow& row, std::size_t) {
             // Tests the method rather than the count, so an adjustment made without a change is
             // written as 0 and stays distinct from a column that does not apply.
             if (row.method == MethodName(Method::Adjustment))
                 AppendCsvCell(line, std::to_string(row.changes));
         },
         ReadBlankOrNumber<&ResultRow::changes>},
        {"reversal", 0, false,
         [](std::string& line, const ResultRow& row, std::size_t) {
             // Three outcomes: blank when the method is not staircase, otherwise 1 or 0.
             AppendCsvCell(line, row.method != MethodName(Method::Staircase) ? "" : row.reversal ? "1" : "0");
         },
         [](std::string_view cell, ResultRow& row, std::size_t) -> Fault {
             if (cell != "" && cell != "0" && cell != "1")
                 return CellFault{" 0、1 または空欄", "0, 1 or blank"};
             // A blank reads as false, just like 0, which also clears the flag left by the row
             // before.
             row.reversal = cell == "1";
             return std::nullopt;
         }},
        {"step", 0, false, WriteBlankOrNumber<&ResultRow::step>, ReadBlankOrNumber<&ResultRow::step>},
    };
    // The method's columns have to stay at the end: RowReader reads a file without them by taking
    // only the first RatingOnlyColumns entries of this table.
    columns.insert(columns.end(), rest.begin(), rest.end());
    return columns;
}

} // namespace

const std::vector<ResultColumn>& ResultColumnTable()
{
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid and RowReader can keep its held cells by column index.
    static const std::vector<ResultColumn> columns = MakeColumns();
    return columns;
}

const std::vector<std::string>& ResultColumns()
{
    // Derived from the table, so a header cannot drift from the columns that are written and read.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> names;
        for (const ResultColumn& column : ResultColumnTable())
            names.push_back(column.name);
        return names;
    }();
    return names;
}

// Writes every column, the method's included, and checks nothing: the rules on values are applied
// when a row is read.
std::string FormatResultRow(const ResultRow& row)
{
    std::string line;
    line.reserve(256);
    bool first = true;
    for (const ResultColumn& column : ResultColumnTable()) {
        // A flag rather than a test for an empty line: if the first cell were blank, the line
        // would still be empty at the second column and its comma would be lost.
        if (!first)
            line += ',';
        first = false;
        column.write(line, row, column.parameter);
    }
    // The line break marks the row as complete, since a last line without one is reported as torn.
    // ResultLineReader::read refuses a line break, so a caller passing this line there has to
    // remove it first.
    line += "\r\n";
    return line;
}

std::string ResultsFileHeader()
{
    // The byte order mark belongs at the very start of the file, so it is added here and never by
    // FormatResultRow.
    std::string line(CsvByteOrderMark);
    AppendCsvLine(line, ResultColumns());
    return line;
}

} // namespace mlstim
