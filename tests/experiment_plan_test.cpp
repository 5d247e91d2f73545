/*
 * Checks the reading of experiment plans, from CSV bytes to conditions, together with the CSV
 * reader and writer. Tables of byte strings go through ParsePlan, and either the resulting rows or
 * the file, line, column and wording of the PlanError are compared. Further tests cover the
 * settings of the five methods, cells cut across feeds or quoted on writing, and plans read from
 * disk through ReadPlan. The message language is shared state: tests that compare English words
 * hold an InEnglish object while they parse, and the test of the Japanese messages relies on the
 * default being in force.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/in_english.h"
#include "experiment/base/csv.h"
#include "language/language.h"
#include "experiment/design/plan.h"
#include "tests/experiment_files.h"

namespace mlstim {
namespace {

using testing::InEnglish;

struct ExpectedRow {
    std::int64_t line;
    std::string label;
    std::int32_t repeats;
    // The kind as typed, kept beside its number: a cell "1" stays "1" and "outward" stays
    // "outward", though both give kind 1. A blank cell or a missing column gives "inward".
    std::string kindText;
    std::int32_t kind;
    std::string mainLength; // main-length's text as read
    // The number that the text converts to: both " 150" and "0x96" give 150.
    std::int32_t mainLengthValue;
    // 30 where the plan leaves fin-angle out or its cell blank.
    std::int32_t finAngleValue;
};

// One accepted plan. The name becomes part of the test's name, so googletest needs it to be unique
// and made of letters and digits.
struct GoodPlan {
    const char* name;
    std::string bytes;
    std::vector<ExpectedRow> rows;
};

class GoodPlans : public ::testing::TestWithParam<GoodPlan> {};

// Parses the plan once and compares it row by row. Both the text and the converted number of a
// cell are checked, because a plan row carries the two side by side and either could be wrong
// alone.
TEST_P(GoodPlans, ReadAsWritten)
{
    const GoodPlan& plan = GetParam();
    // The path has a folder in front so that the last check of this test can show that fileName
    // keeps just the part after it.
    const Plan read = ParsePlan(plan.bytes, "plans/sample.csv");
    // Has to stop the test on a mismatch: the loop runs over the expected rows and uses the same
    // index into the rows read, which would run past their end if fewer came back.
    ASSERT_EQ(read.rows.size(), plan.rows.size());
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const ExpectedRow& want = plan.rows[i];
        const PlanRow& row = read.rows[i];
        EXPECT_EQ(row.line, want.line);
        EXPECT_EQ(row.label, want.label);
        EXPECT_EQ(row.repeats, want.repeats);
        EXPECT_EQ(row.kindText, want.kindText);
        EXPECT_EQ(row.kind, want.kind);
        EXPECT_EQ(row.texts.mainLength, want.mainLength);
        // Values are stored by parameter index, found here through the column's name. The result
        // of FindParameter is dereferenced unchecked, so the name has to be a known column.
        EXPECT_EQ(row.values[ParameterIndex(*FindParameter("main-length"))], want.mainLengthValue);
        EXPECT_EQ(row.values[ParameterIndex(*FindParameter("fin-angle"))], want.finAngleValue);
    }
    EXPECT_EQ(read.fileName, "sample.csv");
}

INSTANTIATE_TEST_SUITE_P(
    Plans, GoodPlans,
    ::testing::Values(
        GoodPlan{"BomCrlfAndDefaults",
                 "\xEF\xBB\xBFlabel,kind,fin-angle,repeats\r\n内向,inward,15,2\r\n外向,1,45,3\r\n",
                 {{2, "内向", 2, "inward", 0, "150", 150, 15}, {3, "外向", 3, "1", 1, "150", 150, 45}}},
        // A quoted cell may hold commas and doubled quotes.
        GoodPlan{"QuotedCellWithCommasAndQuotes",
                 "label,main-length\n\"a, \"\"b\"\", c\",120\nnext,130\n",
                 {{2, "a, \"b\", c", 1, "inward", 0, "120", 120, 30}, {3, "next", 1, "inward", 0, "130", 130, 30}}},
        GoodPlan{"BlankLinesAndNoFinalLineBreak",
                 "main-length\n\n100\n\n\n200",
                 {{3, "", 1, "inward", 0, "100", 100, 30}, {6, "", 1, "inward", 0, "200", 200, 30}}},
        // CR alone (old Mac files), LF and CRLF each end one line, as RFC
        // 4180 readers count them, blank lines included.
        GoodPlan{"OldMacLineEnds",
                 "label,main-length\ra,100\r\rb,120\r",
                 {{2, "a", 1, "inward", 0, "100", 100, 30}, {4, "b", 1, "inward", 0, "120", 120, 30}}},
        GoodPlan{"MixedLineEnds",
                 "main-length\r\n100\r110\n\r\n120",
                 {{2, "", 1, "inward", 0, "100", 100, 30},
                  {3, "", 1, "inward", 0, "110", 110, 30},
                  {5, "", 1, "inward", 0, "120", 120, 30}}},
        // A blank cell is the column left out for that row: the initial
        // text, inward, one repeat, no label.
        GoodPlan{"BlankCellsKeepTheInitialTexts",
                 "label,kind,main-length,fin-angle,repeats\nx,outward,120,45,2\n,,,,\n",
                 {{2, "x", 2, "outward", 1, "120", 120, 45}, {3, "", 1, "inward", 0, "150", 150, 30}}},
        // Cells are the field's text exactly: a leading space stays, and the
        // conversion is the window's (spaces before, hexadecimal).
        // Only a label's first character can make a formula of it; a sign
        // in a number column is the number's.
        GoodPlan{"FormulaCharactersInsideALabel",
                 "label,fin-angle\nx-1@2=3,+45\n",
                 {{2, "x-1@2=3", 1, "inward", 0, "150", 150, 45}}},
        GoodPlan{"TextsAsTheWindowReadsThem",
                 "main-length,fin-angle,kind\n 150,$1E,brentano\n0x96,+45,3\n",
                 {{2, "", 1, "brentano", 3, " 150", 150, 30}, {3, "", 1, "3", 3, "0x96", 150, 45}}}),
    [](const ::testing::TestParamInfo<GoodPlan>& info) { return info.param.name; });

// One refused plan with the place and words of its refusal. The name follows the same googletest
// rules as a good plan's.
struct BadPlan {
    const char* name;
    std::string bytes;
    // 0 when the fault belongs to the whole file, as with an empty plan; the message then names no
    // line.
    std::int64_t line;
    // Empty when the fault belongs to a whole line or file. A cell past the end of the header has
    // no column name, so its position stands in: "3" for the third cell under a header of two.
    std::string column;
    // The full text of what(), with the file, line and column in front of the detail.
    std::string message;
};

class BadPlans : public ::testing::TestWithParam<BadPlan> {};

// Compares the error's parts and then its complete text, so a wrong number in the fields and a
// wrong number in the message are both noticed.
TEST_P(BadPlans, AreRefusedWithFileLineAndColumn)
{
    const BadPlan& plan = GetParam();
    // Stays alive for the whole test, because the expected messages are English and the default
    // language is Japanese.
    const InEnglish english;
    try {
        // The result is dropped, as the refusal is what counts. An exception of another type
        // passes the handler below and googletest reports it as a failure.
        ParsePlan(plan.bytes, "p.csv");
        FAIL() << "the plan was accepted";
    } catch (const PlanError& error) {
        EXPECT_EQ(error.file(), "p.csv");
        EXPECT_EQ(error.line(), plan.line);
        EXPECT_EQ(error.column(), plan.column);
        EXPECT_EQ(std::string(error.what()), plan.message);
    }
}

std::string ManyTrials()
{
    // 100 rows of 1000 repeats reach the bound exactly; the 101st passes it.
    std::string bytes = "repeats,fin-angle\n";
    // 101 rows of 1000 repeats make 101000 trials against a limit of 100000. One row fewer would
    // be accepted, and more rows would leave the reported line at 102.
    for (int row = 0; row < 101; ++row)
        bytes += "1000,30\n";
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BadPlans,
    ::testing::Values(
        BadPlan{"Empty", "", 0, "",
                "p.csv: the plan is empty: it needs a header row naming its columns and a row per condition"},
        BadPlan{"OnlyAByteOrderMark", "\xEF\xBB\xBF", 0, "",
                "p.csv: the plan is empty: it needs a header row naming its columns and a row per condition"},
        BadPlan{"HeaderOnly", "kind,fin-angle\n", 1, "", "p.csv: line 1: the plan has a header but no condition"},
        BadPlan{"UnknownColumn", "kind,fin-angel\ninward,30\n", 1, "fin-angel",
                "p.csv: line 1, column 'fin-angel': unknown column 'fin-angel'; the columns are kind, repeats, label, "
                "instruction, method, main-length, main-width, frame-gray, fill-gray, fin-gray, frame-thickness, fin-thickness, "
                "fin-length, fin-angle, pair-gap, comp-length, comp-width, start-length, start-offset, step, "
                "min-length, max-length, min-step, reversals, max-trials, comp-lengths"},
        BadPlan{"DuplicateColumn", "fin-angle,kind,fin-angle\n30,inward,45\n", 1, "fin-angle",
                "p.csv: line 1, column 'fin-angle': the column 'fin-angle' appears twice"},
        BadPlan{"NotAnInteger", "kind,fin-angle\ninward,30\ninward,3O\n", 3, "fin-angle",
                "p.csv: line 3, column 'fin-angle': '3O' is not an integer"},
        // The window reads such a comparison text as 0; a plan refuses it.
        BadPlan{"ComparisonNotAnInteger", "comp-length\n15O\n", 2, "comp-length",
                "p.csv: line 2, column 'comp-length': '15O' is not an integer"},
        // Only an empty cell is blank: a space is a text, and not an integer.
        BadPlan{"SpaceIsNoBlank", "main-length,label\n ,x\n", 2, "main-length",
                "p.csv: line 2, column 'main-length': ' ' is not an integer"},
        BadPlan{"UnknownKind", "kind\nsideways\n", 2, "kind",
                "p.csv: line 2, column 'kind': 'sideways' is not a figure kind: 0 or inward, 1 or outward, 2 or "
                "stacked, 3 or brentano"},
        BadPlan{"KindPastTheChoices", "kind\n4\n", 2, "kind",
                "p.csv: line 2, column 'kind': '4' is not a figure kind: 0 or inward, 1 or outward, 2 or stacked, 3 "
                "or brentano"},
        BadPlan{"ZeroRepeats", "repeats\n0\n", 2, "repeats",
                "p.csv: line 2, column 'repeats': '0' is not a number of repeats from 1 to 1000"},
        BadPlan{"FractionalRepeats", "repeats\n1.5\n", 2, "repeats",
                "p.csv: line 2, column 'repeats': '1.5' is not a number of repeats from 1 to 1000"},
        BadPlan{"TooManyRepeats", "repeats\n1001\n", 2, "repeats",
                "p.csv: line 2, column 'repeats': '1001' is not a number of repeats from 1 to 1000"},
        BadPlan{"TooManyTrials", ManyTrials(), 102, "repeats",
                "p.csv: line 102, column 'repeats': the plan makes more than 100000 trials by this row"},
        BadPlan{"ShortRow", "kind,fin-angle,label\ninward,30\n", 2, "label",
                "p.csv: line 2, column 'label': the row has 2 cells, the header 3"},
        BadPlan{"LongRow", "kind,fin-angle\ninward,30,x\n", 2, "3",
                "p.csv: line 2, column 3: the row has 3 cells, the header 2"},
        // A label or a text reaches the results file, whose rows are one line
        // each: a quoted line break, LF or CR, is refused where it stands.
        BadPlan{"LineBreakInALabel", "fin-angle,label\n30,x\n45,\"two\nlines\"\n", 3, "label",
                "p.csv: line 3, column 'label': the cell holds a line break; a cell of a plan stays on one line"},
        BadPlan{"CarriageReturnInAText", "label,main-length\nx,\"150\r\"\n", 2, "main-length",
                "p.csv: line 2, column 'main-length': the cell holds a line break; a cell of a plan stays on one "
                "line"},
        // A label goes into the results as it is: one that a spreadsheet
        // would run as a formula is refused where it stands.
        BadPlan{"LabelBeginningWithEquals", "fin-angle,label\n30,ok\n45,=1+2\n", 3, "label",
                "p.csv: line 3, column 'label': the label '=1+2' begins with '=', which a spreadsheet runs as a "
                "formula: start the label with a character other than =, +, - or @"},
        BadPlan{"LabelBeginningWithPlus", "label\n+A1\n", 2, "label",
                "p.csv: line 2, column 'label': the label '+A1' begins with '+', which a spreadsheet runs as a "
                "formula: start the label with a character other than =, +, - or @"},
        BadPlan{"LabelBeginningWithMinus", "label,kind\n-2+3,inward\n", 2, "label",
                "p.csv: line 2, column 'label': the label '-2+3' begins with '-', which a spreadsheet runs as a "
                "formula: start the label with a character other than =, +, - or @"},
        BadPlan{"LabelBeginningWithAt", "kind,label\ninward,\"@SUM(1,2)\"\n", 2, "label",
                "p.csv: line 2, column 'label': the label '@SUM(1,2)' begins with '@', which a spreadsheet runs as "
                "a formula: start the label with a character other than =, +, - or @"},
        BadPlan{"StrayQuote", "label,fin-angle\na\"b,30\n", 2, "",
                "p.csv: line 2: a quote stands inside an unquoted cell or after a closing quote"},
        BadPlan{"StrayQuoteAfterOldMacLines", "label,fin-angle\rx,30\r\ra\"b,30\r", 4, "",
                "p.csv: line 4: a quote stands inside an unquoted cell or after a closing quote"},
        BadPlan{"TextAfterAClosingQuote", "label,fin-angle\r\n\"a\"b,30\r\n", 2, "",
                "p.csv: line 2: a quote stands inside an unquoted cell or after a closing quote"},
        BadPlan{"NulCharacter", std::string("label\nx\0y\n", 10), 2, "",
                "p.csv: line 2: the line holds a NUL character, which no text has"},
        BadPlan{"UnclosedQuote", "label,fin-angle\nx,30\n\"open,30\nmore\n", 3, "",
                "p.csv: line 3: a quoted cell is not closed before the end of the file"},
        BadPlan{"NotUtf8", "label,fin-angle\n\x93\xE0\x8C\xFC,30\n", 2, "label",
                "p.csv: line 2, column 'label': the cell is not valid UTF-8 text; save the plan as UTF-8"},
        // The instruction is a short line on the trial screen: no control
        // character (C0, DEL or C1) and at most MaxInstructionLength
        // characters, counted as characters, not bytes.
        BadPlan{"TabInAnInstruction", "kind,instruction\nbrentano,left\tsegment\n", 2, "instruction",
                "p.csv: line 2, column 'instruction': the instruction holds a control character; keep to characters "
                "a screen shows"},
        BadPlan{"EscapeInAnInstruction", "instruction\nok\n\x1B[31mred\n", 3, "instruction",
                "p.csv: line 3, column 'instruction': the instruction holds a control character; keep to characters "
                "a screen shows"},
        BadPlan{"DeleteInAnInstruction", "instruction\nx\x7F\n", 2, "instruction",
                "p.csv: line 2, column 'instruction': the instruction holds a control character; keep to characters "
                "a screen shows"},
        BadPlan{"NextLineInAnInstruction", "instruction\nx\xC2\x85y\n", 2, "instruction",
                "p.csv: line 2, column 'instruction': the instruction holds a control character; keep to characters "
                "a screen shows"},
        BadPlan{"InstructionTooLong", "instruction\n" + std::string(61, 'x') + "\n", 2, "instruction",
                "p.csv: line 2, column 'instruction': the instruction has 61 characters; at most 60 fit on the "
                "trial screen"},
        // The methods' columns: a cell a row's method does not use is a row
        // typed for another method, refused where it stands.
        BadPlan{"UnknownMethod", "method\nbisection\n", 2, "method",
                "p.csv: line 2, column 'method': 'bisection' is not a method: rating, adjustment, limits, constant "
                "or staircase"},
        BadPlan{"StepWithoutMethodIsARating", "step\n5\n", 2, "step",
                "p.csv: line 2, column 'step': the method rating does not use this column: leave it blank (is the "
                "row meant for another method?)"},
        BadPlan{"LimitsWithReversals", "method,min-length,max-length,reversals\nlimits,100,200,8\n", 2, "reversals",
                "p.csv: line 2, column 'reversals': the method limits does not use this column: leave it blank (is "
                "the row meant for another method?)"},
        BadPlan{"AdjustmentWithCompLengths", "method,comp-lengths\nadjustment,100;120\n", 2, "comp-lengths",
                "p.csv: line 2, column 'comp-lengths': the method adjustment does not use this column: leave it "
                "blank (is the row meant for another method?)"},
        BadPlan{"StaircaseWithTheRatingsComparison", "method,comp-length\nstaircase,150\n", 2, "comp-length",
                "p.csv: line 2, column 'comp-length': the method staircase sets the comparison's length trial by "
                "trial: leave the column 'comp-length' blank"},
        BadPlan{"LimitsWithoutItsRange", "method,min-length\nlimits,100\n", 2, "",
                "p.csv: line 2: the method limits needs the range of its series, min-length and max-length"},
        BadPlan{"ConstantWithoutLengths", "method\nconstant\n", 2, "",
                "p.csv: line 2: the method constant needs its comparison lengths: comp-lengths, or min-length and "
                "max-length"},
        BadPlan{"ConstantWithBothForms", "method,comp-lengths,step\nconstant,100;120,5\n", 2, "comp-lengths",
                "p.csv: line 2, column 'comp-lengths': give the comparison lengths either as comp-lengths or as "
                "min-length..max-length (and step), not both"},
        BadPlan{"EmptyLengthInAList", "method,comp-lengths\nconstant,100;;120\n", 2, "comp-lengths",
                "p.csv: line 2, column 'comp-lengths': '' is not a length from 1 to 10000 (lengths are separated "
                "by ';', as in 100;110;120)"},
        BadPlan{"ZeroLengthInAList", "method,comp-lengths\nconstant,100;0\n", 2, "comp-lengths",
                "p.csv: line 2, column 'comp-lengths': '0' is not a length from 1 to 10000 (lengths are separated "
                "by ';', as in 100;110;120)"},
        BadPlan{"ZeroStep", "method,step\nadjustment,0\n", 2, "step",
                "p.csv: line 2, column 'step': '0' is not an integer from 1 to 10000"},
        BadPlan{"TooManyReversals", "method,reversals\nstaircase,1001\n", 2, "reversals",
                "p.csv: line 2, column 'reversals': '1001' is not an integer from 1 to 1000"},
        BadPlan{"RangeUpsideDown", "max-length,method,min-length\n100,limits,200\n", 2, "max-length",
                "p.csv: line 2, column 'max-length': max-length (100) is not above min-length (200)"},
        BadPlan{"LimitsRangeOfOneLength", "method,min-length,max-length\nlimits,150,150\n", 2, "max-length",
                "p.csv: line 2, column 'max-length': max-length (150) is not above min-length (150)"},
        BadPlan{"MinStepAboveStep", "method,step,min-step\nstaircase,4,8\n", 2, "min-step",
                "p.csv: line 2, column 'min-step': min-step (8) is above step (4)"},
        // The main line is 150 by default: 150 + 30 passes max-length 170.
        BadPlan{"AdjustmentStartPastTheRange", "method,max-length\nadjustment,170\n", 2, "start-offset",
                "p.csv: line 2, column 'start-offset': the start from above (180) is outside min-length..max-length "
                "(1..170)"},
        BadPlan{"AdjustmentStartLengthPastTheRange", "method,start-length,min-length\nadjustment,90,100\n", 2,
                "start-length",
                "p.csv: line 2, column 'start-length': the start (90) is outside min-length..max-length (100..400)"},
        BadPlan{"StaircaseStartBelowTheRange", "method,main-length,start-offset,min-length\nstaircase,100,40,70\n",
                2, "start-offset",
                "p.csv: line 2, column 'start-offset': the ascending track's start (60) is outside "
                "min-length..max-length (70..400)"},
        BadPlan{"ConstantMakesTooManyLengths", "method,min-length,max-length,step\nconstant,1,5000,1\n", 2, "step",
                "p.csv: line 2, column 'step': the row makes more than 1000 comparison lengths"},
        // Each constant-stimuli trial is a length: 100 repeats of 11 lengths
        // on 91 rows pass the bound.
        BadPlan{"ConstantLengthsCountAsTrials", [] {
                    // A lambda called on the spot, so that the long plan can be built inside the
                    // table of cases.
                    std::string bytes = "method,comp-lengths,repeats\n";
                    for (int row = 0; row < 91; ++row)
                        bytes += "constant,100;101;102;103;104;105;106;107;108;109;110,100\n";
                    return bytes;
                }(), 92, "repeats", "p.csv: line 92, column 'repeats': the plan makes more than 100000 trials by this row"}),
    [](const ::testing::TestParamInfo<BadPlan>& info) { return info.param.name; });

// The methods' rows, each blank cell at its default.
TEST(MethodPlans, ReadEachMethodsSettings)
{
    // The header has 15 columns, and a row with another number of cells is refused, so the runs of
    // commas have to be counted when a row or column is changed. Row r leaves its method blank and
    // reads as a rating. Cells that a method does not use have to stay blank, or the plan is
    // refused.
    const Plan plan = ParsePlan("label,method,kind,main-length,comp-length,start-length,start-offset,step,min-length,"
                                "max-length,min-step,reversals,max-trials,comp-lengths,repeats\n"
                                "r,,outward,,140,,,,,,,,,,2\n"
                                "a,adjustment,outward,,,,20,,,,,,,,4\n"
                                "a2,adjustment,,,,160,,10,100,200,,,,,1\n"
                                "l,limits,inward,,,,,4,120,180,,,,,2\n"
                                "c,constant,,,,,,,,,,,,100;125;150,3\n"
                                "c2,constant,,,,,,10,130,170,,,,,2\n"
                                "s,staircase,,160,,,25,8,,,2,8,40,,1\n",
                                "p.csv");
    // The loop indexes the expected table with the rows' own index and a later check reads
    // rows[6], so another number of rows has to end the test here.
    ASSERT_EQ(plan.rows.size(), 7u);
    // One entry per row, in the plan's order and filled by position. Settings that a row leaves
    // blank hold their defaults even where its method makes no use of them: offset 30, step 5,
    // range 1 to 400, smallest step 1, 12 reversals and 50 trials.
    const struct {
        Method method;
        // Without a value where the cell is blank, which is different from holding a default
        // number. Row a2 alone gives one, 160.
        std::optional<std::int32_t> startLength;
        std::int32_t startOffset, step, minLength, maxLength, minStep, reversals, maxTrials;
        // The lengths in force, whichever way they were given. Row c lists 100;125;150 itself,
        // while c2 gives 130 to 170 by 10, which expands to 130, 140, 150, 160 and 170 with both
        // ends included. Other methods leave the list empty.
        std::vector<std::int32_t> compLengths;
    } expected[] = {
        {Method::Rating, {}, 30, 5, 1, 400, 1, 12, 50, {}},
        {Method::Adjustment, {}, 20, 5, 1, 400, 1, 12, 50, {}},
        {Method::Adjustment, 160, 30, 10, 100, 200, 1, 12, 50, {}},
        {Method::Limits, {}, 30, 4, 120, 180, 1, 12, 50, {}},
        {Method::Constant, {}, 30, 5, 1, 400, 1, 12, 50, {100, 125, 150}},
        {Method::Constant, {}, 30, 10, 130, 170, 1, 12, 50, {130, 140, 150, 160, 170}},
        {Method::Staircase, {}, 25, 8, 1, 400, 2, 8, 40, {}},
    };
    // Follows the rows read; the size check above makes their index valid for the expected table
    // too.
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        SCOPED_TRACE(plan.rows[i].label);
        const MethodSettings& settings = plan.rows[i].settings;
        EXPECT_EQ(plan.rows[i].method, expected[i].method);
        EXPECT_EQ(settings.startLength, expected[i].startLength);
        EXPECT_EQ(settings.startOffset, expected[i].startOffset);
        EXPECT_EQ(settings.step, expected[i].step);
        EXPECT_EQ(settings.minLength, expected[i].minLength);
        EXPECT_EQ(settings.maxLength, expected[i].maxLength);
        EXPECT_EQ(settings.minStep, expected[i].minStep);
        EXPECT_EQ(settings.reversals, expected[i].reversals);
        EXPECT_EQ(settings.maxTrials, expected[i].maxTrials);
        EXPECT_EQ(settings.compLengths, expected[i].compLengths);
    }
    // Row s is the one row that fills main-length; the accessor has to give the number from its
    // cell, not the initial 150.
    EXPECT_EQ(plan.rows[6].mainLength(), 160);
    // Ratings and one-trial methods count their repeats; constant stimuli a
    // trial per length and repeat.
    EXPECT_EQ(plan.trialCount(), 2 + 4 + 1 + 2 + 3 * 3 + 5 * 2 + 1);
}

// Takes the names of methods and answers to text and back, then checks which answers a method
// admits. The enumerators are listed by hand, so a new one is covered once it is added to these
// loops.
TEST(MethodPlans, NamesAndColumnsOfTheMethods)
{
    for (const Method method :
         {Method::Rating, Method::Adjustment, Method::Limits, Method::Constant, Method::Staircase})
        EXPECT_EQ(ParseMethod(MethodName(method)), method);
    // Names are matched with their case. The empty text is no method either: the rating that a
    // blank method cell stands for is put in outside ParseMethod.
    EXPECT_FALSE(ParseMethod("Rating"));
    EXPECT_FALSE(ParseMethod(""));
    for (const Answer answer :
         {Answer::Accepted, Answer::Longer, Answer::Equal, Answer::Shorter, Answer::Comparison, Answer::Test})
        EXPECT_EQ(ParseAnswer(AnswerName(answer)), answer);
    // Equal is an answer for limits but not for the staircase. Accepted does not belong to
    // constant stimuli, nor Test to a rating.
    EXPECT_TRUE(MethodAnswers(Method::Limits, Answer::Equal));
    EXPECT_FALSE(MethodAnswers(Method::Staircase, Answer::Equal));
    EXPECT_FALSE(MethodAnswers(Method::Constant, Answer::Accepted));
    EXPECT_FALSE(MethodAnswers(Method::Rating, Answer::Test));
}

// The reader under the plan: line breaks inside a quoted cell count as
// lines too, and a CRLF cut between two feeds is still one line break.
TEST(CsvReader, CountsEveryKindOfLineBreakWhereverTheBytesAreCut)
{
    // The literal is split after the byte-order mark because a hexadecimal escape takes in as many
    // hex digits as follow, and the "a" of the first cell would be read as part of \xBF.
    const std::string bytes = "\xEF\xBB\xBF" "a,\"x\r\ny\"\rb,\"\"\"q\"\"\"\r\n\r\nc";
    const std::vector<std::pair<std::int64_t, std::vector<std::string>>> expected = {
        {1, {"a", "x\r\ny"}}, {3, {"b", "\"q\""}}, {5, {"c"}}};
    // Feeds the same bytes whole, singly and in pairs. With single bytes, each CRLF, doubled quote
    // and the byte-order mark is split between calls, so the reader has to carry its state from
    // one feed to the next.
    for (const std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(piece);
        std::vector<std::pair<std::int64_t, std::vector<std::string>>> records;
        // The bytes end in "c" without a line break, and Accept lets that last record through as a
        // complete one.
        CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
            // Copies the cells into strings owned by the test, so the comparison after finish()
            // does not depend on how long the reader keeps a record's text.
            records.emplace_back(record.line, std::vector<std::string>(record.cells.begin(), record.cells.end()));
        });
        // A true result from feed() means a fault, and the test stops at the first. The view's
        // substr shortens the last piece if fewer bytes are left than asked for.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            ASSERT_FALSE(reader.feed(std::string_view(bytes).substr(at, piece)));
        // Needed before the comparison: while bytes may still follow, the reader cannot tell that
        // "c" is finished, so its record can come no earlier than this call.
        ASSERT_FALSE(reader.finish());
        EXPECT_EQ(records, expected);
    }
}

// The writer under every CSV the programs make: a cell that holds anything
// that would end it (a comma, a quote, either line break alone or both) is
// quoted, and the reader gives back the cells as they were.
TEST(CsvWriter, QuotesWhatWouldEndACellAndReadsBack)
{
    // Each entry pairs a cell with the exact bytes it should become. Spaces and Japanese text are
    // written bare; a quote inside a cell is doubled, so say "hi" gets three quotes in a row at
    // its end, two for the text and one that closes the cell.
    const struct {
        const char* name;
        std::string cell;
        std::string written;
    } cases[] = {
        {"Plain", "内向 30", "内向 30"},
        {"Empty", "", ""},
        {"SpacesStay", " x ", " x "},
        {"Comma", "a,b", "\"a,b\""},
        {"Quotes", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"LineFeed", "a\nb", "\"a\nb\""},
        {"LoneCarriageReturn", "a\rb", "\"a\rb\""},
        {"CarriageReturnAtTheEnd", "a\r", "\"a\r\""},
        {"Crlf", "a\r\nb", "\"a\r\nb\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string csv;
        // The tested cell stands between two plain ones, so a cell that ended too early or too
        // late would also spoil "last".
        AppendCsvLine(csv, {"first", c.cell, "last"});
        EXPECT_EQ(csv, "first," + c.written + ",last\r\n");

        std::vector<std::vector<std::string>> records;
        // Report is the mode that tells of an unfinished last line through finish(). A line from
        // the writer ends in CRLF, so no tail may be reported, even where the cell itself ends in
        // a CR.
        CsvReader reader(CsvReader::Tail::Report, [&](const CsvRecord& record) {
            records.emplace_back(record.cells.begin(), record.cells.end());
        });
        ASSERT_FALSE(reader.feed(csv));
        std::optional<CsvTail> tail;
        ASSERT_FALSE(reader.finish(&tail));
        EXPECT_FALSE(tail);
        // Compares the whole list of records, so a line break inside the cell that split the line
        // in two would fail here as well.
        EXPECT_EQ(records, (std::vector<std::vector<std::string>>{{"first", c.cell, "last"}}));
    }
}

// A row's instruction is read as it is written, markup and all (the
// screens show it as text); a plan or a row without one has none. Sixty
// Japanese characters (180 bytes) are within the bound.
TEST(PlanInstruction, ReadAsWritten)
{
    std::string sixty;
    for (int i = 0; i < 60; ++i)
        sixty += "線";
    // An instruction comes back as the empty string both when the plan has no such column and when
    // a row leaves its cell blank, so the two cannot be told apart from the row.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> instructions;
    } cases[] = {
        {"NoColumn", "kind\nbrentano\n", {""}},
        {"BlankCell", "kind,instruction\nbrentano,\nbrentano,左の線分\n", {"", "左の線分"}},
        {"MarkupIsText", "instruction\n<b>left</b> & 'right'\n", {"<b>left</b> & 'right'"}},
        {"SixtyCharacters", "instruction\n" + sixty + "\n", {sixty}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = ParsePlan(c.bytes, "p.csv");
        // Gathering the instructions first lets one comparison check their texts, their order and
        // the number of rows.
        std::vector<std::string> read;
        for (const PlanRow& row : plan.rows)
            read.push_back(row.instruction);
        EXPECT_EQ(read, c.instructions);
    }
}

// Holds no InEnglish object on purpose: it checks the language in force when nobody has chosen
// one. The place, the detail and the words between them all have to be Japanese, while column
// names and cell texts stay as the plan has them.
TEST(PlanMessages, AreJapaneseByDefault)
{
    const std::pair<const char*, const char*> cases[] = {
        {"kind\nsideways\n", "p.csv: 2 行目, 列 'kind': 'sideways' は図形の種類ではありません: 0 か inward、1 か outward、2 か "
                              "stacked、3 か brentano です"},
        {"fin-angle\n3O\n", "p.csv: 2 行目, 列 'fin-angle': '3O' は整数ではありません"},
        {"label\n=1+2\n", "p.csv: 2 行目, 列 'label': ラベル '=1+2' が '=' で始まっています。表計算ソフトはこれを数式として"
                           "実行するので、ラベルは =、+、-、@ 以外の文字で始めてください"},
        {"instruction\na\tb\n", "p.csv: 2 行目, 列 'instruction': 指示に制御文字があります。指示は画面に示す文字だけにしてください"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        try {
            ParsePlan(bytes, "p.csv");
            // Records the failure without leaving the function, as FAIL would, so the remaining
            // messages are still checked.
            ADD_FAILURE() << "the plan was accepted";
        } catch (const PlanError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
}

// The file name ends up in the results' names and the session's record:
// one that is not UTF-8 or holds a control character is refused, and the
// message shows its bytes without passing them to the terminal.
TEST(PlanFile, NamesThatAreNotTextAreRefused)
{
    const InEnglish english;
    // Each path is paired with the form in which the error gives it, with offending bytes written
    // as \x and two capital hex digits. The bytes C2 85 are valid UTF-8 for a control character,
    // so that name is refused for the control character and not for its encoding, and both bytes
    // are shown.
    const struct {
        std::string path;
        std::string shown;
        std::string detail;
    } names[] = {
        {"plans/\x93\xE0.csv", "plans/\\x93\\xE0.csv", "the plan's file name is not valid UTF-8 text; rename the file"},
        {"plans/a\nb.csv", "plans/a\\x0Ab.csv", "the plan's file name holds a control character; rename the file"},
        {"plans/a\x7F.csv", "plans/a\\x7F.csv", "the plan's file name holds a control character; rename the file"},
        {"plans/a\xC2\x85.csv", "plans/a\\xC2\\x85.csv", "the plan's file name holds a control character; rename the file"},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.shown);
        try {
            // The plan's text is valid, so the refusal can come from the path alone.
            ParsePlan("fin-angle\n30\n", name.path);
            ADD_FAILURE() << "the plan was accepted";
        } catch (const PlanError& error) {
            // The escaped form is what file() returns, so a caller that prints it does not send
            // the raw bytes on.
            EXPECT_EQ(error.file(), name.shown);
            EXPECT_EQ(error.detail(), name.detail);
        }
    }
    // Folders are not part of the name; Japanese text is.
    EXPECT_EQ(ParsePlan("fin-angle\n30\n", "\x93/角度.csv").fileName, "角度.csv");

    TemporaryFolder folder;
    // The C++ escape puts a real tab into the name on disk, which brings the same rule to bear on
    // ReadPlan.
    const std::string path = folder.path("tab\tname.csv");
    // The file exists and holds a valid plan, so neither a missing file nor its content can
    // account for the error expected next.
    WriteBytes(path, "fin-angle\n30\n");
    EXPECT_THROW(ReadPlan(path), PlanError);
}

TEST(PlanFile, GivesItsNameAndTheHashOfItsBytes)
{
    TemporaryFolder folder;
    const std::string path = folder.path("fins.csv");
    // These bytes and the hash below belong together: changing one character here, the final line
    // feed included, calls for a new hash.
    WriteBytes(path, "fin-angle\n30\n");
    const Plan plan = ReadPlan(path);
    // The path is kept as it was passed in, folder and all, while fileName holds just its last
    // part.
    EXPECT_EQ(plan.path, path);
    EXPECT_EQ(plan.fileName, "fins.csv");
    // sha256sum of the 13 bytes above.
    EXPECT_EQ(plan.sha256, "ae98dcd674b9ebb89942d2bb99b2fa8951cab4cebc50d133f5723e41653227a5");
    // Lists the columns that the header names, not those filled in from defaults.
    EXPECT_EQ(plan.columns, std::vector<std::string>{"fin-angle"});

    // A file that is missing and a path that is a folder are both reported as PlanError, so
    // callers can handle them like a faulty plan.
    EXPECT_THROW(ReadPlan(folder.path("missing.csv")), PlanError);
    EXPECT_THROW(ReadPlan(folder.path()), PlanError);
}

TEST(PlanFile, ShippedPlansAreValid)
{
    // Walks the folder named by the MLSTIM_PLANS_DIR macro, so a plan added there is checked
    // without a change to this test. Folders below it are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(MLSTIM_PLANS_DIR)) {
        if (entry.path().extension() != ".csv")
            continue;
        SCOPED_TRACE(entry.path().string());
        // A plan without a condition is refused while it is read, so the front() used below has a
        // row to return.
        const Plan plan = ReadPlan(entry.path().string());
        // A rating plan varies a parameter over five or more conditions; a
        // method's plan measures the outward and the inward figures.
        EXPECT_GE(plan.rows.size(), plan.rows.front().method == Method::Rating ? 5u : 2u);
        // The reader itself allows 100000 trials; plans in this folder are held to 100. The count
        // includes repeats and, for constant stimuli, the number of lengths: 5 lengths with 10
        // repeats already make 50 for one row.
        EXPECT_LE(plan.trialCount(), 100);
        // The reader accepts a row without a label, so this is a further rule for the plans in the
        // folder.
        for (const PlanRow& row : plan.rows)
            EXPECT_FALSE(row.label.empty());
        // The Brentano figure's two segments: its trials say which to judge.
        for (const PlanRow& row : plan.rows)
            EXPECT_EQ(row.instruction.empty(), row.kind != FigureKind::Brentano) << row.line;
    }
}

// Both functions work on the text of the path alone; none of these files has to exist.
TEST(PlanFile, NameAndStem)
{
    EXPECT_EQ(FileNameOf("plans/fin-angle.csv"), "fin-angle.csv");
    EXPECT_EQ(FileStemOf("plans/fin-angle.csv"), "fin-angle");
    // The stem loses just what follows the last dot of the file name. The dot in the folder "a.b"
    // is no extension, and "plan.v2.csv" keeps its first dot.
    EXPECT_EQ(FileStemOf("a.b/plan.v2.csv"), "plan.v2");
    // A dot at the very start begins the name and not an extension; cutting there would leave an
    // empty stem.
    EXPECT_EQ(FileStemOf(".hidden"), ".hidden");
    EXPECT_EQ(FileStemOf("noext"), "noext");
}

} // namespace
} // namespace mlstim
