#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/in_english.h"
#include "language/language.h"
#include "experiment/design/rating_scale.h"
#include "experiment/records/results_log.h"
#include "language/language.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/trial_rule.h"
#include "tests/experiment_files.h"

namespace mlstim {
namespace {

using testing::InEnglish;

ResultRow SampleRow(std::int32_t trial, std::int32_t rating, std::string label = "内向 30度")
{
    ResultRow row;
    row.participant = "P01";
    row.plan = "fin-angle.csv";
    row.seed = 42;
    row.trial = trial;
    row.block = 1;
    row.planLine = 2 + trial % 3;
    row.label = std::move(label);
    row.kind = "inward";
    row.comparisonSide = Side::Right;
    row.rating = rating;
    row.wording = std::string(FindRating(rating)->wording);
    row.score = FindRating(rating)->score;
    row.rtMs = 500 + trial;
    row.time = "2026-12-15T14:03:07+09:00";
    row.mainLengthDeg = 3.7673;
    row.compLengthDeg = 3.7673;
    return row;
}

std::string WriteLog(const std::string& path, const std::vector<ResultRow>& rows)
{
    ResultsLog log = ResultsLog::Create(path);
    for (const ResultRow& row : rows)
        log.append(row);
    return ReadBytes(path);
}

struct ReadBack {
    std::vector<ResultRow> rows;
    std::vector<std::int64_t> lines;
    ResultsSummary summary;
};

ReadBack ReadAll(const std::string& path)
{
    ReadBack read;
    read.summary = ReadResults(path, [&](const ResultRow& row, std::int64_t line) {
        read.rows.push_back(row);
        read.lines.push_back(line);
    });
    return read;
}

// Python's csv module, not this program's reader, reads the file: the
// quoting, the byte-order mark and every column must be what any reader sees.
TEST(ResultsFile, ReadByPythonsCsvModuleWithEveryColumn)
{
    TemporaryFolder folder;
    ResultRow row = SampleRow(12, 1, "内向, \"鋭角\"");
    row.participant = "P-01_a";
    row.seed = 18446744073709551615u;
    row.block = 3;
    row.planLine = 7;
    row.texts.mainLength = " 150";
    row.texts.finAngle = "$1E";
    row.comparisonSide = Side::Left;
    row.rtMs = 834;
    row.mainLengthDeg = 3.76728;
    row.compLengthDeg = 2.5;
    ResultRow withdrawal = SampleRow(13, 7);
    withdrawal.withdrawn = true;
    const std::string bytes = WriteLog(folder.path("r.csv"), {row, withdrawal});
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF"));

    WriteBytes(folder.path("read.py"), "import csv, json, sys\n"
                                       "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                       "    rows = list(csv.reader(f, strict=True))\n"
                                       "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
                                       "    json.dump(rows, f)\n");
    const std::string command = "python3 " + folder.path("read.py") + " " + folder.path("r.csv") + " "
                                + folder.path("rows.json");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto rows = nlohmann::json::parse(ReadBytes(folder.path("rows.json"))).get<std::vector<std::vector<std::string>>>();

    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "participant", "plan", "seed", "trial", "block", "plan-line", "label", "kind",
                           "main-length", "main-width", "frame-gray", "fill-gray", "fin-gray", "frame-thickness",
                           "fin-thickness", "fin-length", "fin-angle", "pair-gap", "comp-length", "comp-width",
                           "comparison-side", "rating", "wording", "score", "rt-ms", "time", "main-length-deg",
                           "comp-length-deg", "withdrawn", "method", "presentation", "series", "direction",
                           "start-length", "answer", "changes", "reversal", "step"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{
                           "P-01_a", "fin-angle.csv", "18446744073709551615", "12", "3", "7", "内向, \"鋭角\"",
                           "inward", " 150", "1", "0", "255", "0", "1", "1", "50", "$1E", "150", "150", "1", "left",
                           "1", "大いに長い", "3", "834", "2026-12-15T14:03:07+09:00", "3.7673", "2.5000", "0", "rating",
                           "1", "", "", "", "", "", "", ""}));
    EXPECT_EQ(rows[2][21], "7");
    EXPECT_EQ(rows[2][22], "大いに短い");
    EXPECT_EQ(rows[2][23], "-3");
    EXPECT_EQ(rows[2][28], "1");

    // And this program's reader gives back what was written.
    const ReadBack read = ReadAll(folder.path("r.csv"));
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(FormatResultRow(read.rows[0]), FormatResultRow(row));
    EXPECT_EQ(FormatResultRow(read.rows[1]), FormatResultRow(withdrawal));
    EXPECT_EQ(read.lines, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(read.rows[0].values[ParameterIndex(*FindParameter("fin-angle"))], 30);
    EXPECT_EQ(read.rows[0].kindIndex, FigureKind::InwardOnly);
    EXPECT_FALSE(read.summary.tornTail);
}

struct TornCase {
    const char* name;
    std::string label;
    // The bytes of the third row that reached the file: that many from the
    // start, or (negative) all but that many, or (0) up to one byte past the
    // label's opening quote.
    int keep;
};

class TornLastLine : public ::testing::TestWithParam<TornCase> {};

// A crash in the middle of a write leaves a line without its end: it is
// reported, not counted, and cut off (kept aside) before the next append.
TEST_P(TornLastLine, IsReportedSkippedAndCutBeforeAppending)
{
    const TornCase& torn = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    const std::string whole = WriteLog(path, {SampleRow(1, 4), SampleRow(2, 5)});
    const std::string third = FormatResultRow(SampleRow(3, 2, torn.label));
    const std::size_t keep = torn.keep > 0   ? static_cast<std::size_t>(torn.keep)
                             : torn.keep < 0 ? third.size() - static_cast<std::size_t>(-torn.keep)
                                             : third.find('"') + 2;
    const std::string tornBytes = third.substr(0, keep);
    WriteBytes(path, tornBytes, std::ios::app);

    const ReadBack read = ReadAll(path);
    EXPECT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.summary.rows, 2);
    ASSERT_TRUE(read.summary.tornTail);
    EXPECT_EQ(read.summary.tornTail->line, 4);
    EXPECT_EQ(read.summary.tornTail->offset, whole.size());
    EXPECT_EQ(read.summary.tornTail->bytes, tornBytes.size());

    {
        ResultsLog log = ResultsLog::Append(path, read.summary.tornTail->offset);
        EXPECT_EQ(ReadBytes(path), whole);
        EXPECT_EQ(ReadBytes(path + ".torn-" + std::to_string(whole.size())), tornBytes);
        log.append(SampleRow(3, 6));
    }
    const ReadBack after = ReadAll(path);
    ASSERT_EQ(after.rows.size(), 3u);
    EXPECT_EQ(after.rows[2].rating, 6);
    EXPECT_FALSE(after.summary.tornTail);
}

INSTANTIATE_TEST_SUITE_P(Results, TornLastLine,
                         ::testing::Values(TornCase{"HalfARow", "x", 40},
                                         TornCase{"AllButTheLineFeed", "x", -1},
                                         // Ends inside a quoted label: torn, not a quote left open.
                                         TornCase{"InsideAQuotedLabel", "a, \"b\"", 0}),
                         [](const ::testing::TestParamInfo<TornCase>& info) { return info.param.name; });

// Rows read in blocks: a row longer than the first block, and thousands of
// rows across the refills, come back whole, each with its line, and the torn
// tail's offset counts every byte before it. The reader converts a text
// only when it differs from the row before: each row's kind and fin angle
// change in runs here, and must still read as written.
TEST(ResultsFile, RowsAcrossTheReadersBlocksComeBackWhole)
{
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    const std::string longLabel = std::string(3 << 20, 'x') + ", \"y\"";
    const Parameter& finAngle = *FindParameter("fin-angle");
    const auto kindOf = [](std::int32_t trial) { return trial / 2 % 3 == 0 ? "1" : "inward"; };
    const auto angleOf = [](std::int32_t trial) { return 15 * (trial / 3 % 4); };
    std::string bytes = ResultsFileHeader();
    for (std::int32_t trial = 1; trial <= 10000; ++trial) {
        ResultRow row = SampleRow(trial, 1 + trial % 7, trial == 4000 ? longLabel : "内向 30度");
        row.kind = kindOf(trial);
        // In decimal and in hexadecimal by turns: a new text every row, the
        // same value over three.
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%X", angleOf(trial));
        row.texts.*finAngle.text = trial % 2 ? std::to_string(angleOf(trial)) : hex;
        bytes += FormatResultRow(row);
    }
    const std::string torn = FormatResultRow(SampleRow(10001, 4)).substr(0, 50);
    WriteBytes(path, bytes + torn);

    const ReadBack read = ReadAll(path);
    ASSERT_EQ(read.rows.size(), 10000u);
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        const ResultRow& row = read.rows[i];
        const auto trial = static_cast<std::int32_t>(i + 1);
        if (row.trial != trial || read.lines[i] != static_cast<std::int64_t>(i + 2)
            || row.kindIndex != (trial / 2 % 3 == 0 ? FigureKind::OutwardOnly : FigureKind::InwardOnly)
            || row.values[ParameterIndex(finAngle)] != angleOf(trial))
            FAIL() << "row " << i << " reads as trial " << row.trial << " at line " << read.lines[i] << ", kind "
                   << row.kindIndex << ", fin angle " << row.values[ParameterIndex(finAngle)];
    }
    EXPECT_EQ(read.rows[3999].label, longLabel);
    EXPECT_EQ(read.rows[4000].label, "内向 30度");
    ASSERT_TRUE(read.summary.tornTail);
    EXPECT_EQ(read.summary.tornTail->line, 10002);
    EXPECT_EQ(read.summary.tornTail->offset, bytes.size());
    EXPECT_EQ(read.summary.tornTail->bytes, torn.size());
}

// The messages in English for a test that checks their words.

struct BadResults {
    const char* name;
    std::string from; // replaced in the second row (line 3)
    std::string to;
    std::string detail;
};

// The details are checked in English; the test below checks the Japanese.
class BadResultsFiles : public ::testing::TestWithParam<BadResults> {
    const InEnglish english;
};

TEST_P(BadResultsFiles, AreRefusedWithFileAndLine)
{
    const BadResults& bad = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    std::string bytes = WriteLog(path, {SampleRow(1, 4), SampleRow(2, 5), SampleRow(3, 3)});
    const std::size_t second = bytes.find("\r\n", bytes.find("\r\n") + 2) + 2;
    const std::size_t at = bytes.find(bad.from, second);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, bad.from.size(), bad.to);
    WriteBytes(path, bytes);
    try {
        ReadAll(path);
        FAIL() << "the file was accepted";
    } catch (const ResultsError& error) {
        EXPECT_EQ(error.file(), path);
        EXPECT_EQ(error.line(), 3);
        EXPECT_EQ(error.detail(), bad.detail);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, BadResultsFiles,
    ::testing::Values(BadResults{"RatingOutOfScale", ",right,5,", ",right,8,",
                               "column 'rating': '8' is not a rating from 1 to 7"},
                    BadResults{"WordingOfAnotherRating", "わずかに短い", "短い",
                               "column 'wording': '短い' is not the wording of rating 5, 'わずかに短い'"},
                    BadResults{"ScoreOfAnotherRating", "わずかに短い,-1,", "わずかに短い,1,",
                               "column 'score': '1' is not the score of rating 5, -1"},
                    BadResults{"UnknownSide", ",right,", ",up,", "column 'comparison-side': 'up' is not a side, right or left"},
                    BadResults{"WithdrawnNeitherZeroNorOne", "3.7673,0,rating", "3.7673,yes,rating",
                               "column 'withdrawn': 'yes' is not 0 or 1"},
                    BadResults{"TextThatDoesNotConvert", ",inward,150,", ",inward,15O,",
                               "column 'main-length': '15O' is not an integer"},
                    BadResults{"MissingCell", ",3.7673,0,", ",0,", "the row has 37 cells, the header 38"},
                    BadResults{"ExtraCell", ",3.7673,0,", ",3.7673,0,0,", "the row has 39 cells, the header 38"},
                    // Rows are one line each: a quoted line break ends the row
                    // with its quote open.
                    BadResults{"LineBreakInsideQuotes", "内向 30度", "\"内向\n30度\"",
                               "a quoted cell is not closed on its line; in this file every row is one line, and no "
                               "cell holds a line break"},
                    // A NUL must not silently cut the cell it stands in short.
                    BadResults{"NulInTheLastCell", ",,\r\n", std::string(",,\0\r\n", 5),
                               "the line holds a NUL byte, which no text of this file has"},
                    BadResults{"NulInsideQuotes", "内向 30度", std::string("\"内向\0\"", 9),
                               "the line holds a NUL byte, which no text of this file has"},
                    BadResults{"NulInAPlainCell", ",inward,150,", std::string(",inward,1\0" "50,", 13),
                               "the line holds a NUL byte, which no text of this file has"},
                    // The method's columns, each against the method.
                    BadResults{"UnknownMethod", ",0,rating,", ",0,ratings,",
                               "column 'method': 'ratings' is not a method: rating, adjustment, limits, constant or "
                               "staircase"},
                    BadResults{"RatingRowOfAnotherMethod", ",0,rating,", ",0,limits,",
                               "column 'method': 'limits' is not the method of a row with a rating"},
                    BadResults{"AnswerOnARatingRow", ",rating,1,,,,,", ",rating,1,,,,longer,",
                               "column 'answer': 'longer' is not an answer of the method rating"},
                    BadResults{"PresentationZero", ",rating,1,", ",rating,0,",
                               "column 'presentation': '0' is not a presentation number"},
                    BadResults{"TimeWithoutOffset", "14:03:07+09:00", "14:03:07",
                               "column 'time': '2026-12-15T14:03:07' is not a local time like 2026-12-15T14:03:07+09:00"}),
    [](const ::testing::TestParamInfo<BadResults>& info) { return info.param.name; });

TEST(ResultsFile, HeaderMustBeTheResultsHeader)
{
    const InEnglish english; // the detail checked here
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    WriteBytes(path, "participant,plan\r\n");
    try {
        ReadAll(path);
        FAIL();
    } catch (const ResultsError& error) {
        EXPECT_EQ(error.line(), 1);
        EXPECT_EQ(error.detail(), "the header lacks the column 'seed'");
    }
    WriteBytes(path, "");
    EXPECT_THROW(ReadAll(path), ResultsError);
    EXPECT_THROW(ReadAll(folder.path("missing.csv")), ResultsError);
}

// The whole message, line and detail, in the session's language: Japanese
// unless English is asked for.
TEST(ResultsFile, AFaultIsSaidInTheSessionsLanguage)
{
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    std::string bytes = WriteLog(path, {SampleRow(1, 4), SampleRow(2, 5)});
    bytes.replace(bytes.rfind(",right,5,"), 9, ",right,8,");
    WriteBytes(path, bytes);
    const struct {
        Language language;
        std::string message;
    } cases[] = {
        {Language::Japanese, path + ": 3 行目: 列 'rating': '8' は 1～7 の評定ではありません"},
        {Language::English, path + ": line 3: column 'rating': '8' is not a rating from 1 to 7"},
    };
    for (const auto& c : cases) {
        SetLanguage(c.language);
        try {
            ReadAll(path);
            ADD_FAILURE() << "the file was accepted";
        } catch (const ResultsError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    SetLanguage(Language::Japanese);
}

TEST(ResultsFile, CreateNeverTouchesAnExistingFile)
{
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    WriteBytes(path, "earlier");
    EXPECT_THROW(ResultsLog::Create(path), ResultsWriteError);
    EXPECT_EQ(ReadBytes(path), "earlier");
}

// A withdrawal cancels its trial's standing rating, after which the trial
// may be rated again; a second standing rating of one trial, or a
// withdrawal with nothing standing, is a fault named by file and line.
TEST(ResultsFile, WithdrawalsCancelTheStandingRatingAndNoTrialStandsTwice)
{
    const auto withdraw = [](ResultRow row) {
        row.withdrawn = true;
        return row;
    };
    // The messages as an English-speaking lab reads them.
    const Language before = CurrentLanguage();
    SetLanguage(Language::English);
    EffectiveRatings ratings;
    std::int64_t line = 1;
    for (const ResultRow& row : {SampleRow(1, 2), SampleRow(2, 5), withdraw(SampleRow(2, 5)), SampleRow(2, 6),
                                 SampleRow(3, 7), withdraw(SampleRow(3, 7)), SampleRow(4, 4), withdraw(SampleRow(4, 4))})
        ratings.add(row, "r.csv", ++line);
    ASSERT_NE(ratings.rating(1), nullptr);
    EXPECT_EQ(ratings.rating(1)->rating, 2);
    EXPECT_EQ(ratings.rating(2)->rating, 6);
    EXPECT_EQ(ratings.rating(3), nullptr);
    EXPECT_EQ(ratings.rating(4), nullptr);
    EXPECT_EQ(ratings.count(), 2u);
    EXPECT_EQ(ratings.ratings().size(), 2u);

    const struct {
        ResultRow row;
        std::string detail;
    } faults[] = {
        {withdraw(SampleRow(4, 4)), "the row withdraws a rating of trial 4, which has none standing"},
        // Trial 2's standing rating is the 6 on line 5; what two sessions
        // appending to one file would leave.
        {SampleRow(2, 3), "the row rates trial 2, which already has a standing rating (line 5); a trial is rated "
                          "again only after its rating is withdrawn"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.detail);
        try {
            ratings.add(fault.row, "r.csv", 11);
            FAIL() << "the row was accepted";
        } catch (const ResultsError& error) {
            EXPECT_EQ(error.file(), "r.csv");
            EXPECT_EQ(error.line(), 11);
            EXPECT_EQ(error.detail(), fault.detail);
        }
    }
    EXPECT_EQ(ratings.rating(2)->rating, 6);
    SetLanguage(before);
}

// A presentation of another method than rating, as a session records it.
ResultRow Presented(std::int32_t trial, const std::string& method, std::int32_t presentation, const std::string& answer)
{
    ResultRow row = SampleRow(trial, 4);
    row.rating = 0;
    row.wording.clear();
    row.score = 0;
    row.method = method;
    row.presentation = presentation;
    row.answer = answer;
    return row;
}

// Every method's row written and read back: blank cells where the method
// has nothing, each field where it has.
TEST(ResultsFile, EveryMethodsRowReadsBackAsWritten)
{
    TemporaryFolder folder;
    ResultRow adjustment = Presented(1, "adjustment", 1, "accepted");
    adjustment.texts.compLength = "163";
    adjustment.series = 3;
    adjustment.direction = "descending";
    adjustment.startLength = 180;
    adjustment.changes = 17;
    ResultRow limits = Presented(2, "limits", 4, "equal");
    limits.series = 2;
    limits.direction = "ascending";
    limits.startLength = 120;
    limits.step = 5;
    ResultRow constant = Presented(3, "constant", 1, "test");
    ResultRow unchanged = Presented(5, "adjustment", 1, "accepted"); // accepted at its start
    ResultRow staircase = Presented(4, "staircase", 7, "comparison");
    staircase.series = 2;
    staircase.direction = "ascending";
    staircase.startLength = 120;
    staircase.reversal = true;
    staircase.step = 2;
    const std::vector<ResultRow> rows{adjustment, limits, constant, staircase, unchanged};
    std::vector<ResultRow> withEarlier;
    for (std::int32_t presentation = 1; presentation < 4; ++presentation)
        withEarlier.push_back(Presented(2, "limits", presentation, "longer"));
    for (std::int32_t presentation = 1; presentation < 7; ++presentation)
        withEarlier.push_back(Presented(4, "staircase", presentation, "test"));
    withEarlier.insert(withEarlier.end(), rows.begin(), rows.end());
    const std::string bytes = WriteLog(folder.path("r.csv"), withEarlier);
    EXPECT_NE(bytes.find(",right,,,,501,"), std::string::npos); // no rating, wording or score
    EXPECT_NE(bytes.find(",0,adjustment,1,3,descending,180,accepted,17,,\r\n"), std::string::npos);
    EXPECT_NE(bytes.find(",0,limits,4,2,ascending,120,equal,,,5\r\n"), std::string::npos);
    EXPECT_NE(bytes.find(",0,constant,1,,,,test,,,\r\n"), std::string::npos);
    EXPECT_NE(bytes.find(",0,staircase,7,2,ascending,120,comparison,,1,2\r\n"), std::string::npos);
    EXPECT_NE(bytes.find(",0,adjustment,1,,,,accepted,0,,\r\n"), std::string::npos);

    const ReadBack read = ReadAll(folder.path("r.csv"));
    ASSERT_EQ(read.rows.size(), withEarlier.size());
    EffectiveRatings standing;
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        EXPECT_EQ(FormatResultRow(read.rows[i]), FormatResultRow(withEarlier[i]));
        standing.add(read.rows[i], "r.csv", read.lines[i]);
    }
    EXPECT_EQ(standing.count(), 0u);
    ASSERT_NE(standing.presented(4), nullptr);
    EXPECT_EQ(standing.presented(4)->size(), 7u);
    EXPECT_TRUE(standing.presented(4)->back().reversal);
    EXPECT_EQ(standing.presented(1)->front().changes, 17);
    EXPECT_EQ(standing.presented(5)->front().changes, 0);
    EXPECT_EQ(standing.presented(6), nullptr);
}

// The reader takes a cell equal to the one above it as read only in a
// column that stands alone: a cell checked against another column (the
// wording and the score against the rating, the method against the rating
// and the withdrawal, the answer against the method) is checked again even
// where it repeats the row before.
TEST(ResultsFile, ACellCheckedAgainstAnotherIsCheckedAgainWhenItRepeats)
{
    const InEnglish english;
    const auto withWording = [](ResultRow row, std::int32_t rating) {
        row.wording = std::string(FindRating(rating)->wording);
        return row;
    };
    const auto withScore = [](ResultRow row, std::int32_t score) {
        row.score = score;
        return row;
    };
    const auto withMethod = [](ResultRow row, const std::string& method) {
        row.method = method;
        return row;
    };
    const auto withdrawn = [](ResultRow row) {
        row.withdrawn = true;
        return row;
    };
    const struct {
        const char* name;
        ResultRow first, second; // the second repeats a cell of the first that is wrong for it
        std::string detail;
    } cases[] = {
        {"wording", SampleRow(1, 4), withWording(SampleRow(2, 5), 4),
         "column 'wording': '" + std::string(FindRating(4)->wording) + "' is not the wording of rating 5, '"
             + std::string(FindRating(5)->wording) + "'"},
        {"score", SampleRow(1, 4), withScore(SampleRow(2, 5), FindRating(4)->score),
         "column 'score': '" + std::to_string(FindRating(4)->score) + "' is not the score of rating 5, "
             + std::to_string(FindRating(5)->score)},
        {"method against the rating", SampleRow(1, 4), withMethod(Presented(2, "limits", 1, "longer"), "rating"),
         "column 'method': 'rating' is not the method of a row without a rating"},
        {"method against the withdrawal", Presented(1, "limits", 1, "longer"),
         withdrawn(Presented(2, "limits", 1, "shorter")),
         "column 'method': 'limits' is not the method of a withdrawal (only ratings are withdrawn)"},
        {"answer", Presented(1, "limits", 1, "longer"), Presented(2, "constant", 1, "longer"),
         "column 'answer': 'longer' is not an answer of the method constant"},
    };
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, ResultsFileHeader() + FormatResultRow(c.first) + FormatResultRow(c.second));
        try {
            ReadAll(path);
            ADD_FAILURE() << "the file was accepted";
        } catch (const ResultsError& error) {
            EXPECT_EQ(error.line(), 3);
            EXPECT_EQ(error.detail(), c.detail);
        }
    }
}

// A file written before the method's columns: its header ends at
// `withdrawn`, and its rows read as ratings.
TEST(ResultsFile, AFileWithoutTheMethodsColumnsReadsAsRatings)
{
    TemporaryFolder folder;
    const std::vector<std::string>& columns = ResultColumns();
    std::string bytes = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < RatingOnlyColumns; ++i)
        bytes += (i == 0 ? "" : ",") + columns[i];
    EXPECT_EQ(columns[RatingOnlyColumns - 1], "withdrawn");
    bytes += "\r\n";
    const std::string newTail = ",rating,1,,,,,,,\r\n";
    for (const ResultRow& row : {SampleRow(1, 2), SampleRow(2, 6)}) {
        const std::string line = FormatResultRow(row);
        ASSERT_TRUE(line.ends_with(newTail));
        bytes += line.substr(0, line.size() - newTail.size()) + "\r\n";
    }
    WriteBytes(folder.path("old.csv"), bytes);
    const ReadBack read = ReadAll(folder.path("old.csv"));
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[1].rating, 6);
    EXPECT_EQ(read.rows[1].method, "rating");
    EXPECT_EQ(read.rows[1].presentation, 1);
    EXPECT_EQ(FormatResultRow(read.rows[1]), FormatResultRow(SampleRow(2, 6)));

    // A row that has the new columns under the old header is still refused,
    // and so is a blank rating, which only the new methods' rows have.
    WriteBytes(folder.path("old.csv"), bytes + FormatResultRow(SampleRow(3, 4)));
    EXPECT_THROW(ReadAll(folder.path("old.csv")), ResultsError);
    std::string blank = FormatResultRow(SampleRow(3, 3));
    blank = blank.substr(0, blank.size() - newTail.size()) + "\r\n";
    const std::string rated = ",right,3,わずかに長い,1,";
    ASSERT_NE(blank.find(rated), std::string::npos);
    blank.replace(blank.find(rated), rated.size(), ",right,,,,");
    WriteBytes(folder.path("old.csv"), bytes + blank);
    EXPECT_THROW(ReadAll(folder.path("old.csv")), ResultsError);
}

// The presentations of a trial come 1, 2, 3... in order, one method to a
// trial; an adjustment or constant trial has one row; a trial is never
// both rated and presented.
TEST(ResultsFile, ThePresentationRuleKeepsEachTrialsRowsInOrder)
{
    const InEnglish english;
    const struct {
        const char* name;
        std::vector<ResultRow> rows; // the last one is at fault
        std::string detail;
    } faults[] = {
        {"Skipped", {Presented(1, "limits", 1, "longer"), Presented(1, "limits", 3, "equal")},
         "the row is presentation 3 of trial 1, where presentation 2 comes next"},
        {"StartsLate", {Presented(1, "staircase", 2, "test")},
         "the row is presentation 2 of trial 1, where presentation 1 comes next"},
        {"SecondAdjustment", {Presented(1, "adjustment", 1, "accepted"), Presented(1, "adjustment", 2, "accepted")},
         "trial 1 (adjustment) already has its row (line 2); a trial of this method has exactly one"},
        {"SecondConstant", {Presented(1, "constant", 1, "test"), Presented(1, "constant", 1, "comparison")},
         "trial 1 (constant) already has its row (line 2); a trial of this method has exactly one"},
        {"MethodChanges", {Presented(1, "limits", 1, "longer"), Presented(1, "staircase", 2, "test")},
         "the row gives trial 1 another method than its earlier row (line 2) does"},
        {"RatedAfterPresented", {Presented(1, "limits", 1, "longer"), SampleRow(1, 4)},
         "the row gives trial 1 another method than its earlier row (line 2) does"},
        {"PresentedAfterRated", {SampleRow(1, 4), Presented(1, "limits", 1, "longer")},
         "the row gives trial 1 another method than its earlier row does"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        EffectiveRatings rows;
        std::int64_t line = 1;
        try {
            for (const ResultRow& row : fault.rows)
                rows.add(row, "r.csv", ++line);
            ADD_FAILURE() << "the rows were accepted";
        } catch (const ResultsError& error) {
            EXPECT_EQ(error.line(), static_cast<std::int64_t>(fault.rows.size()) + 1);
            EXPECT_EQ(error.detail(), fault.detail);
        }
    }
}

// The rule holds a session's trials by number, and any number a file gives:
// one far beyond the rows read is held aside (a vector up to it would
// exhaust the memory), and every event on it keeps the rule.
TEST(ResultsFile, TheTrialRuleHoldsAnyTrialNumber)
{
    const std::int32_t far = 2000000000;
    TrialRule<int> rule;
    rule.rate(1, 10, "r.csv", 2);
    rule.rate(far, 20, "r.csv", 3);
    rule.rate(3, 30, "r.csv", 4);
    EXPECT_EQ(rule.count(), 3u);
    EXPECT_EQ(rule.withdraw(far, "r.csv", 5), 20);
    EXPECT_EQ(rule.rating(far), nullptr);
    EXPECT_THROW(rule.withdraw(far, "r.csv", 6), ResultsError);
    rule.rate(far, 21, "r.csv", 7);
    EXPECT_THROW(rule.rate(far, 22, "r.csv", 8), ResultsError);
    EXPECT_THROW(rule.rate(3, 31, "r.csv", 9), ResultsError);
    EXPECT_THROW(rule.withdraw(2, "r.csv", 10), ResultsError);
    std::vector<std::pair<std::int32_t, int>> standing;
    rule.forEach([&](std::int32_t trial, int rating) { standing.emplace_back(trial, rating); });
    EXPECT_EQ(standing, (std::vector<std::pair<std::int32_t, int>>{{1, 10}, {3, 30}, {far, 21}}));
}

// A condition's length may be negative (it draws), and so its degrees: they
// are written signed and read back, whatever their size.
TEST(ResultsFile, SignedDegreesReadBack)
{
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    const double degrees[][2] = {{-2.5528, 3.7673}, {179.9999, -179.9999}, {-0.0, 0.0}, {-0.00004, 0.00004}};
    std::vector<ResultRow> rows;
    for (const auto& pair : degrees) {
        rows.push_back(SampleRow(static_cast<std::int32_t>(rows.size()) + 1, 4));
        rows.back().mainLengthDeg = pair[0];
        rows.back().compLengthDeg = pair[1];
    }
    const std::string bytes = WriteLog(path, rows);
    EXPECT_NE(bytes.find(",-2.5528,3.7673,0,rating,1,,,,,,,\r\n"), std::string::npos) << bytes;
    const ReadBack read = ReadAll(path);
    ASSERT_EQ(read.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(read.rows[i].mainLengthDeg, rows[i].mainLengthDeg, 0.00005);
        EXPECT_NEAR(read.rows[i].compLengthDeg, rows[i].compLengthDeg, 0.00005);
    }
    EXPECT_LT(read.rows[0].mainLengthDeg, 0);
    EXPECT_LT(read.rows[1].compLengthDeg, 0);
}

// One open log at a time holds a results file, in this process or another:
// a second is refused with a message naming the file, until the first
// closes.
TEST(ResultsFile, AnOpenLogHoldsItsFileAgainstEveryOther)
{
    const InEnglish english; // the messages checked here
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    const auto expectInUse = [&](const std::function<void()>& open) {
        try {
            open();
            ADD_FAILURE() << "a second log opened the file";
        } catch (const ResultsInUse& error) {
            EXPECT_NE(std::string(error.what()).find(path + " is in use by another session"), std::string::npos)
                << error.what();
        }
    };
    {
        ResultsLog first = ResultsLog::Create(path);
        first.append(SampleRow(1, 4));
        expectInUse([&] { ResultsLog::Open(path); });
        expectInUse([&] { ResultsLog::Append(path); });

        // Another process is refused as well, and appends nothing.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                ResultsLog second = ResultsLog::Append(path);
                second.append(SampleRow(2, 4));
                ::_exit(1);
            } catch (const ResultsInUse&) {
                ::_exit(0);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);

        // Moved, the log keeps the file held.
        ResultsLog moved = std::move(first);
        expectInUse([&] { ResultsLog::Open(path); });
        moved.append(SampleRow(2, 4));
    }
    ResultsLog again = ResultsLog::Open(path);
    again.append(SampleRow(3, 4));
    EXPECT_EQ(ReadAll(path).rows.size(), 3u);
}

// A file-size limit set in a child process stands for a full disk: the
// append fails with a message, and the file keeps exactly its rows.
TEST(ResultsFile, AFullDiskFailsTheAppendAndLosesNothing)
{
    const InEnglish english; // the messages checked here
    TemporaryFolder folder;
    const std::string path = folder.path("r.csv");
    const std::string before = WriteLog(path, {SampleRow(1, 4), SampleRow(2, 5)});
    for (const std::size_t room : {std::size_t{0}, std::size_t{30}}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit limit{before.size() + room, before.size() + room};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(10);
            try {
                ResultsLog log = ResultsLog::Append(path);
                log.append(SampleRow(3, 1));
            } catch (const ResultsWriteError& error) {
                const std::string message = error.what();
                const bool says = message.find("File too large") != std::string::npos
                                  && message.find("keeps every earlier row") != std::string::npos;
                ::_exit(says ? 0 : 11);
            }
            ::_exit(12);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal: " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadBytes(path), before);
    }
    EXPECT_EQ(ReadAll(path).rows.size(), 2u);
}

} // namespace
} // namespace mlstim
