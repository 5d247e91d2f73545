#include <filesystem>
#include <gtest/gtest.h>

#include "experiment/csv.h"
#include "experiment/language.h"
#include "experiment/plan.h"
#include "tests/experiment_files.h"

namespace mlstim {
namespace {

// The messages below are pinned in English; the default is Japanese.
class InEnglish {
public:
    InEnglish() { SetLanguage(Language::English); }
    ~InEnglish() { SetLanguage(Language::Japanese); }
};

struct ExpectedRow {
    std::int64_t line;
    std::string label;
    std::int32_t repeats;
    std::string kindText;
    std::int32_t kind;
    std::string mainLength; // main-length's text as read
    std::int32_t mainLengthValue;
    std::int32_t finAngleValue;
};

struct GoodPlan {
    const char* name;
    std::string bytes;
    std::vector<ExpectedRow> rows;
};

class GoodPlans : public testing::TestWithParam<GoodPlan> {};

TEST_P(GoodPlans, ReadAsWritten)
{
    const GoodPlan& plan = GetParam();
    const Plan read = ParsePlan(plan.bytes, "plans/sample.csv");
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
        EXPECT_EQ(row.values[ParameterIndex(*FindParameter("main-length"))], want.mainLengthValue);
        EXPECT_EQ(row.values[ParameterIndex(*FindParameter("fin-angle"))], want.finAngleValue);
    }
    EXPECT_EQ(read.fileName, "sample.csv");
}

INSTANTIATE_TEST_SUITE_P(
    Plans, GoodPlans,
    testing::Values(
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
        GoodPlan{"TextsAsTheWindowReadsThem",
                 "main-length,fin-angle,kind\n 150,$1E,brentano\n0x96,+45,3\n",
                 {{2, "", 1, "brentano", 3, " 150", 150, 30}, {3, "", 1, "3", 3, "0x96", 150, 45}}}),
    [](const testing::TestParamInfo<GoodPlan>& info) { return info.param.name; });

struct BadPlan {
    const char* name;
    std::string bytes;
    std::int64_t line;
    std::string column;
    std::string message;
};

class BadPlans : public testing::TestWithParam<BadPlan> {};

TEST_P(BadPlans, AreRefusedWithFileLineAndColumn)
{
    const BadPlan& plan = GetParam();
    const InEnglish english;
    try {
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
    for (int row = 0; row < 101; ++row)
        bytes += "1000,30\n";
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BadPlans,
    testing::Values(
        BadPlan{"Empty", "", 0, "",
                "p.csv: the plan is empty: it needs a header row naming its columns and a row per condition"},
        BadPlan{"OnlyAByteOrderMark", "\xEF\xBB\xBF", 0, "",
                "p.csv: the plan is empty: it needs a header row naming its columns and a row per condition"},
        BadPlan{"HeaderOnly", "kind,fin-angle\n", 1, "", "p.csv: line 1: the plan has a header but no condition"},
        BadPlan{"UnknownColumn", "kind,fin-angel\ninward,30\n", 1, "fin-angel",
                "p.csv: line 1, column 'fin-angel': unknown column 'fin-angel'; the columns are kind, repeats, label, "
                "main-length, main-width, frame-gray, fill-gray, fin-gray, frame-thickness, fin-thickness, "
                "fin-length, fin-angle, pair-gap, comp-length, comp-width"},
        BadPlan{"DuplicateColumn", "fin-angle,kind,fin-angle\n30,inward,45\n", 1, "fin-angle",
                "p.csv: line 1, column 'fin-angle': the column 'fin-angle' appears twice"},
        BadPlan{"NotAnInteger", "kind,fin-angle\ninward,30\ninward,3O\n", 3, "fin-angle",
                "p.csv: line 3, column 'fin-angle': '3O' は整数ではありません"},
        // The window reads such a comparison text as 0; a plan refuses it.
        BadPlan{"ComparisonNotAnInteger", "comp-length\n15O\n", 2, "comp-length",
                "p.csv: line 2, column 'comp-length': '15O' は整数ではありません"},
        // Only an empty cell is blank: a space is a text, and not an integer.
        BadPlan{"SpaceIsNoBlank", "main-length,label\n ,x\n", 2, "main-length",
                "p.csv: line 2, column 'main-length': ' ' は整数ではありません"},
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
                "p.csv: line 2, column 'label': the cell is not valid UTF-8 text; save the plan as UTF-8"}),
    [](const testing::TestParamInfo<BadPlan>& info) { return info.param.name; });

// The reader under the plan: line breaks inside a quoted cell count as
// lines too, and a CRLF cut between two feeds is still one line break.
TEST(CsvReader, CountsEveryKindOfLineBreakWhereverTheBytesAreCut)
{
    const std::string bytes = "\xEF\xBB\xBF" "a,\"x\r\ny\"\rb,\"\"\"q\"\"\"\r\n\r\nc";
    const std::vector<std::pair<std::int64_t, std::vector<std::string>>> expected = {
        {1, {"a", "x\r\ny"}}, {3, {"b", "\"q\""}}, {5, {"c"}}};
    for (const std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(piece);
        std::vector<std::pair<std::int64_t, std::vector<std::string>>> records;
        CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
            records.emplace_back(record.line, std::vector<std::string>(record.cells.begin(), record.cells.end()));
        });
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            ASSERT_FALSE(reader.feed(std::string_view(bytes).substr(at, piece)));
        ASSERT_FALSE(reader.finish());
        EXPECT_EQ(records, expected);
    }
}

TEST(PlanMessages, AreJapaneseByDefault)
{
    try {
        ParsePlan("kind\nsideways\n", "p.csv");
        FAIL() << "the plan was accepted";
    } catch (const PlanError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "p.csv: 2 行目, 列 'kind': 'sideways' は図形の種類ではありません: 0 か inward、1 か outward、2 か "
                  "stacked、3 か brentano です");
    }
}

// The file name ends up in the results' names and the session's record:
// one that is not UTF-8 or holds a control character is refused, and the
// message shows its bytes without passing them to the terminal.
TEST(PlanFile, NamesThatAreNotTextAreRefused)
{
    const InEnglish english;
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
            ParsePlan("fin-angle\n30\n", name.path);
            ADD_FAILURE() << "the plan was accepted";
        } catch (const PlanError& error) {
            EXPECT_EQ(error.file(), name.shown);
            EXPECT_EQ(error.detail(), name.detail);
        }
    }
    // Folders are not part of the name; Japanese text is.
    EXPECT_EQ(ParsePlan("fin-angle\n30\n", "\x93/角度.csv").fileName, "角度.csv");

    TemporaryFolder folder;
    const std::string path = folder.path("tab\tname.csv");
    WriteBytes(path, "fin-angle\n30\n");
    EXPECT_THROW(ReadPlan(path), PlanError);
}

TEST(PlanFile, GivesItsNameAndTheHashOfItsBytes)
{
    TemporaryFolder folder;
    const std::string path = folder.path("fins.csv");
    WriteBytes(path, "fin-angle\n30\n");
    const Plan plan = ReadPlan(path);
    EXPECT_EQ(plan.path, path);
    EXPECT_EQ(plan.fileName, "fins.csv");
    // sha256sum of the 13 bytes above.
    EXPECT_EQ(plan.sha256, "ae98dcd674b9ebb89942d2bb99b2fa8951cab4cebc50d133f5723e41653227a5");
    EXPECT_EQ(plan.columns, std::vector<std::string>{"fin-angle"});

    EXPECT_THROW(ReadPlan(folder.path("missing.csv")), PlanError);
    EXPECT_THROW(ReadPlan(folder.path()), PlanError);
}

TEST(PlanFile, ShippedPlansAreValid)
{
    for (const auto& entry : std::filesystem::directory_iterator(MLSTIM_PLANS_DIR)) {
        if (entry.path().extension() != ".csv")
            continue;
        SCOPED_TRACE(entry.path().string());
        const Plan plan = ReadPlan(entry.path().string());
        EXPECT_GE(plan.rows.size(), 5u);
        EXPECT_LE(plan.trialCount(), 100);
        for (const PlanRow& row : plan.rows)
            EXPECT_FALSE(row.label.empty());
    }
}

TEST(PlanFile, NameAndStem)
{
    EXPECT_EQ(FileNameOf("plans/fin-angle.csv"), "fin-angle.csv");
    EXPECT_EQ(FileStemOf("plans/fin-angle.csv"), "fin-angle");
    EXPECT_EQ(FileStemOf("a.b/plan.v2.csv"), "plan.v2");
    EXPECT_EQ(FileStemOf(".hidden"), ".hidden");
    EXPECT_EQ(FileStemOf("noext"), "noext");
}

} // namespace
} // namespace mlstim
