#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <tuple>

#include "experiment/analysis/analysis_files.h"

#include "experiment/report/method_outputs.h"
#include "experiment/report/numbers.h"
#include "experiment/report/names.h"
#include "experiment/report/printed_table.h"
#include "experiment/report/sentences.h"
#include "experiment/report/summary_files.h"
#include "experiment/report/report_html.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "tests/results_fixture.h"

namespace mlstim {
namespace {

using testing::Presented;

// The line of a CSV text that starts with `prefix`, without its CRLF, or
// an empty text.
std::string CsvLineStarting(const std::string& csv, const std::string& prefix)
{
    const std::size_t at = csv.find("\r\n" + prefix);
    if (at == std::string::npos)
        return {};
    const std::size_t end = csv.find("\r\n", at + 2);
    return csv.substr(at + 2, end - at - 2);
}

using testing::Rating;
using testing::ScopedLanguage;
using testing::TestFolder;
using testing::WriteResults;
using testing::WriteSidecarFor;
namespace fs = std::filesystem;

// These tests read the English texts; ScopedLanguage switches for those of
// the Japanese ones.
const bool EnglishTexts = [] {
    SetLanguage(Language::English);
    return true;
}();

Analysis AnalyseFiles(const std::vector<std::string>& files, std::vector<std::string>* warningsOut = nullptr)
{
    RatingTally tally;
    std::vector<std::string> warnings;
    for (const std::string& file : files)
        TallyResultsFile(file, tally, warnings);
    if (warningsOut)
        *warningsOut = warnings;
    return Analyse(tally);
}

// Every summary file, one after the other.
std::string Summaries(const Analysis& analysis)
{
    std::string text;
    for (const SummaryFile& file : SummaryFiles(analysis))
        text += file.text;
    return text;
}

// Nothing the user reads may show a missing value as a number.
void ExpectNoNanOrInf(const std::string& text)
{
    for (const char* bad : {"nan", "NaN", "inf", "Inf"})
        EXPECT_EQ(text.find(bad), std::string::npos) << bad << " in:\n" << text;
}

TEST(AnalysisFilesTest, EquivalentTextsAreOneCondition)
{
    // 50 written four ways, and the same condition from a second file:
    // one condition, five ratings. 51 is another condition.
    const auto folder = TestFolder("identity");
    WriteResults(folder / "a.csv", {Rating("P1", 1, "inward", {{"fin-length", "50"}}, 1),
                                    Rating("P1", 2, "inward", {{"fin-length", "0x32"}}, 2),
                                    Rating("P1", 3, "inward", {{"fin-length", "$32"}}, 3),
                                    Rating("P1", 4, "inward", {{"fin-length", "  50"}}, 3),
                                    Rating("P1", 5, "inward", {{"fin-length", "51"}}, 4)});
    WriteResults(folder / "b.csv", {Rating("P2", 1, "inward", {{"fin-length", "+50"}}, 7)});
    const Analysis analysis = AnalyseFiles({(folder / "a.csv").string(), (folder / "b.csv").string()});
    ASSERT_EQ(analysis.conditions.size(), 2u);
    const ConditionResult& fifty = analysis.conditions[0];
    EXPECT_EQ(fifty.condition.values[ParameterIndex(*FindParameter("fin-length"))], 50);
    EXPECT_EQ(fifty.counts, (CategoryCounts{{1, 1, 2, 0, 0, 0, 1}}));
    ASSERT_EQ(fifty.byParticipant.size(), 2u);
    EXPECT_EQ(fifty.byParticipant[0].first, "P1");
    EXPECT_EQ(fifty.byParticipant[0].second.second.n, 4);
    EXPECT_EQ(fifty.byParticipant[1].first, "P2");
    EXPECT_EQ(fifty.byParticipant[1].second.second.n, 1);
    // (3 + 2 + 1 + 1 - 3) / 5
    EXPECT_NEAR(*fifty.summary.mean, 0.8, 1e-12);
    EXPECT_EQ(analysis.participants.size(), 2u);
    EXPECT_EQ(analysis.ratings, 6);
}

TEST(AnalysisFilesTest, WithdrawnRatingsAreLeftOut)
{
    // Trial 1 rated 1, withdrawn, rated 4; trial 2 rated 7, withdrawn,
    // rated 7 again (the same category twice must count once).
    const auto folder = TestFolder("withdrawn");
    WriteResults(folder / "r.csv",
                 {Rating("P1", 1, "outward", {}, 1), Rating("P1", 1, "outward", {}, 1, true),
                  Rating("P1", 1, "outward", {}, 4), Rating("P1", 2, "inward", {}, 7),
                  Rating("P1", 2, "inward", {}, 7, true), Rating("P1", 2, "inward", {}, 7)});
    const Analysis analysis = AnalyseFiles({(folder / "r.csv").string()});
    EXPECT_EQ(analysis.withdrawnRows, 2);
    EXPECT_EQ(analysis.ratings, 2);
    ASSERT_EQ(analysis.conditions.size(), 2u);
    EXPECT_EQ(analysis.conditions[0].counts, (CategoryCounts{{0, 0, 0, 0, 0, 0, 1}})); // inward sorts first
    EXPECT_EQ(analysis.conditions[1].counts, (CategoryCounts{{0, 0, 0, 1, 0, 0, 0}}));
}

TEST(AnalysisFilesTest, OnlyWithdrawnRatingsLeaveNothingToAnalyse)
{
    const auto folder = TestFolder("all-withdrawn");
    WriteResults(folder / "r.csv", {Rating("P1", 1, "inward", {}, 2), Rating("P1", 1, "inward", {}, 2, true)});
    const Analysis analysis = AnalyseFiles({(folder / "r.csv").string()});
    EXPECT_TRUE(analysis.conditions.empty());
    EXPECT_TRUE(analysis.series.empty());
    const std::string table = AnalysisTable(analysis, {"r.csv"});
    EXPECT_NE(table.find("No ratings to analyse"), std::string::npos) << table;
    EXPECT_NE(table.find("1 withdrawn"), std::string::npos) << table;
    ExpectNoNanOrInf(table);
    ExpectNoNanOrInf(Summaries(analysis));
}

TEST(AnalysisFilesTest, AWithdrawalOfNothingIsAFaultAtItsLine)
{
    // A withdrawal must follow the rating it copies; here it comes first.
    const auto folder = TestFolder("stray-withdrawal");
    const auto path = (folder / "r.csv").string();
    WriteResults(folder / "r.csv", {Rating("P1", 1, "inward", {}, 3), Rating("P1", 2, "inward", {}, 5, true)});
    try {
        AnalyseFiles({path});
        FAIL() << "no error";
    } catch (const ResultsError& error) {
        EXPECT_EQ(error.file(), path);
        EXPECT_EQ(error.line(), 3);
    }
}

TEST(AnalysisFilesTest, ATornLastLineIsSkippedWithAWarning)
{
    const auto folder = TestFolder("torn");
    const auto path = (folder / "r.csv").string();
    std::string torn = FormatResultRow(Rating("P1", 3, "inward", {}, 1));
    torn.resize(torn.size() / 2);
    WriteResults(folder / "r.csv", {Rating("P1", 1, "inward", {}, 4), Rating("P1", 2, "inward", {}, 5)}, torn);
    std::vector<std::string> warnings;
    const Analysis analysis = AnalyseFiles({path}, &warnings);
    EXPECT_EQ(analysis.ratings, 2);
    // The torn line, and the missing sidecar.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find(path + ": line 4"), std::string::npos) << warnings[0];
}

TEST(AnalysisFilesTest, ANonResultsFileNamesItsFileAndLine)
{
    const auto folder = TestFolder("bad");
    const auto path = (folder / "plan.csv").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "kind,fin-angle\r\ninward,30\r\n";
    }
    try {
        AnalyseFiles({path});
        FAIL() << "no error";
    } catch (const ResultsError& error) {
        EXPECT_EQ(error.file(), path);
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
    }
}

TEST(AnalysisFilesTest, PsesPerParticipantAndPooledWithTheSidecarsUnits)
{
    // Inward along the comparison length, 140/150/160. P1's means +1, 0,
    // -1 cross at 150; P2's +2, +1, -1 cross at 150 + 10 * 1/2 = 155.
    // Pooled: +1.5, +0.5, -1 cross at 150 + 10 * 0.5/1.5 = 153.33.
    const auto folder = TestFolder("pse");
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    WriteResults(folder / "P1.plan.csv", {Rating("P1", 1, "inward", comp("140"), 3),
                                          Rating("P1", 2, "inward", comp("150"), 4),
                                          Rating("P1", 3, "inward", comp("160"), 5)});
    WriteResults(folder / "P2.plan.csv", {Rating("P2", 1, "inward", comp("140"), 2),
                                          Rating("P2", 2, "inward", comp("150"), 3),
                                          Rating("P2", 3, "inward", comp("160"), 5)});
    for (const char* participant : {"P1", "P2"})
        WriteSidecarFor(folder / (std::string(participant) + ".plan.json"), participant, true);
    const Analysis analysis =
        AnalyseFiles({(folder / "P1.plan.csv").string(), (folder / "P2.plan.csv").string()});
    ASSERT_EQ(analysis.series.size(), 1u);
    const PseResult& pooled = *analysis.series[0].pse;
    EXPECT_EQ(pooled.mainLength, 150);
    EXPECT_NEAR(*pooled.interpolated.value, 150 + 10.0 / 3, 1e-9);
    ASSERT_TRUE(pooled.interpolatedIllusion && pooled.interpolatedIllusion->millimetres);
    EXPECT_NEAR(*pooled.interpolatedIllusion->millimetres, 0.25 * 10 / 3, 1e-9);
    EXPECT_TRUE(pooled.interpolatedIllusion->degrees.has_value());

    ASSERT_EQ(analysis.participantSeries.size(), 2u);
    EXPECT_EQ(*analysis.participantSeries[0].participant, "P1");
    EXPECT_NEAR(*analysis.participantSeries[0].pse->interpolated.value, 150, 1e-9);
    EXPECT_NEAR(*analysis.participantSeries[1].pse->interpolated.value, 155, 1e-9);

    // The closing screen's lines: the participant's own PSE.
    EXPECT_EQ(PseLines(analysis, std::string("P2")),
              std::vector<std::string>{"inward: PSE 155.0 px, illusion +5.0 px (+3.3 %)"});

    const std::string table = AnalysisTable(analysis, {"P1.plan.csv", "P2.plan.csv"});
    EXPECT_NE(table.find("PSE 153.33 px; illusion +3.33 px, +2.22 % of the main line, +0.83 mm"), std::string::npos) << table;
    EXPECT_NE(table.find("PSE 155.00 px"), std::string::npos) << table;
    ExpectNoNanOrInf(table);
    const std::string csv = Summaries(analysis);
    EXPECT_NE(csv.find("153.3333333"), std::string::npos) << csv;
    ExpectNoNanOrInf(csv);
}

TEST(AnalysisFilesTest, ThinDataGivesDashesNotNumbers)
{
    // One participant, one rating per condition, a series whose second
    // point was withdrawn (one point left), categories never used: every
    // spread is a dash and the PSE a note.
    const auto folder = TestFolder("thin");
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    WriteResults(folder / "r.csv", {Rating("P1", 1, "outward", comp("150"), 1), Rating("P1", 2, "outward", comp("160"), 2),
                                    Rating("P1", 2, "outward", comp("160"), 2, true)});
    const Analysis analysis = AnalyseFiles({(folder / "r.csv").string()});
    ASSERT_EQ(analysis.conditions.size(), 1u);
    EXPECT_FALSE(analysis.conditions[0].summary.sd.has_value());
    EXPECT_TRUE(analysis.series.empty());
    const std::string table = AnalysisTable(analysis, {"r.csv"});
    EXPECT_NE(table.find("one participant"), std::string::npos) << table;
    EXPECT_NE(table.find("Never used: much shorter"), std::string::npos) << table;
    EXPECT_NE(table.find("No series along comp-length: no PSE"), std::string::npos) << table;
    EXPECT_EQ(PseLines(analysis, std::string("P1")), std::vector<std::string>{"No series along comp-length: no PSE."});
    ExpectNoNanOrInf(table);
    ExpectNoNanOrInf(Summaries(analysis));
}

TEST(AnalysisFilesTest, NoPrintedNumberIsNanOrInfinite)
{
    // Every thin or degenerate input through every printed path: the table,
    // the summary CSV and the closing screen's PSE lines, pooled and per
    // participant. A division by a zero count or spread, a scale value from
    // a proportion of 0 or 1, or an interpolation between equal x values
    // would show up here as "nan" or "inf".
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    struct Case {
        const char* name;
        std::vector<ResultRow> rows;
    };
    const Case cases[] = {
        // P2 rated one point of the series: a series of one point.
        {"one_point_series",
         {Rating("P1", 1, "inward", comp("140"), 3), Rating("P1", 2, "inward", comp("150"), 5),
          Rating("P2", 11, "inward", comp("140"), 2)}},
        {"all_withdrawn",
         {Rating("P1", 1, "inward", comp("140"), 3), Rating("P1", 2, "inward", comp("150"), 5),
          Rating("P1", 1, "inward", comp("140"), 3, true), Rating("P1", 2, "inward", comp("150"), 5, true)}},
        {"one_rating_per_condition",
         {Rating("P1", 1, "outward", comp("140"), 1), Rating("P1", 2, "outward", comp("150"), 7)}},
        // Every rating "the same" (score 0): every proportion is 0 or 1, the
        // means touch 0 all along.
        {"all_in_the_middle",
         {Rating("P1", 1, "inward", comp("140"), 4), Rating("P1", 2, "inward", comp("150"), 4),
          Rating("P1", 3, "inward", comp("160"), 4), Rating("P2", 11, "inward", comp("150"), 4)}},
        {"all_at_the_top",
         {Rating("P1", 1, "inward", comp("140"), 1), Rating("P1", 2, "inward", comp("150"), 1),
          Rating("P2", 11, "inward", comp("140"), 1)}},
        // 150 written twice over: one x, one point.
        {"identical_x",
         {Rating("P1", 1, "inward", comp("150"), 2), Rating("P1", 2, "inward", comp("0x96"), 6),
          Rating("P1", 3, "inward", comp("+150"), 4)}},
        {"identical_x_and_another",
         {Rating("P1", 1, "inward", comp("150"), 2), Rating("P1", 2, "inward", comp("0x96"), 6),
          Rating("P1", 3, "inward", comp("160"), 6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = TestFolder(std::string("degenerate-") + c.name);
        WriteResults(folder / "r.csv", c.rows);
        std::vector<std::string> warnings;
        const Analysis analysis = AnalyseFiles({(folder / "r.csv").string()}, &warnings);
        ExpectNoNanOrInf(AnalysisTable(analysis, {"r.csv"}));
        ExpectNoNanOrInf(Summaries(analysis));
        for (const std::string& line : PseLines(analysis, std::nullopt))
            ExpectNoNanOrInf(line);
        for (const std::string& participant : analysis.participants) {
            for (const std::string& line : PseLines(analysis, participant))
                ExpectNoNanOrInf(line);
        }
        // The numbers behind them too: a value is either finite or absent.
        for (const auto* all : {&analysis.series, &analysis.participantSeries}) {
            for (const SeriesResult& series : *all) {
                for (const SeriesPoint& point : series.points)
                    EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.mean));
                if (series.pse && series.pse->interpolated.value) {
                    EXPECT_TRUE(std::isfinite(*series.pse->interpolated.value));
                }
                if (series.pse && series.pse->leastSquares.pse.value) {
                    EXPECT_TRUE(std::isfinite(*series.pse->leastSquares.pse.value));
                }
            }
        }
        for (const auto& boundary : analysis.scale.boundaries)
            EXPECT_TRUE(!boundary || std::isfinite(*boundary));
        for (const ConditionResult& condition : analysis.conditions)
            EXPECT_TRUE(!condition.scaleValue || std::isfinite(*condition.scaleValue));
    }
}

// The session's trial rule, applied by the analysis: each fault changed the
// counts silently before (a 55th rating of 54 trials, a withdrawal of a
// trial never rated cancelling another trial's rating of the same
// condition).
TEST(AnalysisFilesTest, TheTrialRuleFaultsNameTheirFileAndLine)
{
    struct Case {
        const char* name;
        std::vector<ResultRow> rows;
        std::int64_t line;
        const char* detail;
    };
    const Case cases[] = {
        {"rated_twice",
         {Rating("P1", 1, "inward", {}, 3), Rating("P1", 2, "inward", {}, 4), Rating("P1", 1, "inward", {}, 3)},
         4,
         "the row rates trial 1, which already has a standing rating (line 2)"},
        {"withdrawal_of_a_trial_never_rated",
         {Rating("P1", 1, "inward", {}, 3), Rating("P1", 999, "inward", {}, 3, true)},
         3,
         "the row withdraws a rating of trial 999, which has none standing"},
        {"withdrawn_twice",
         {Rating("P1", 1, "inward", {}, 3), Rating("P1", 1, "inward", {}, 3, true),
          Rating("P1", 1, "inward", {}, 3, true)},
         4,
         "the row withdraws a rating of trial 1, which has none standing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = TestFolder(std::string("rule-") + c.name);
        const auto path = (folder / "r.csv").string();
        WriteResults(path, c.rows);
        try {
            AnalyseFiles({path});
            ADD_FAILURE() << "no error";
        } catch (const ResultsError& error) {
            EXPECT_EQ(error.file(), path);
            EXPECT_EQ(error.line(), c.line);
            EXPECT_EQ(error.detail().rfind(c.detail, 0), 0u) << error.detail();
        }
    }
}

// A withdrawal takes off the rating its trial stands with, whatever the
// withdrawal row's own copy says.
TEST(AnalysisFilesTest, AWithdrawalCancelsItsTrialsStandingRating)
{
    const auto folder = TestFolder("rule-cancel");
    ResultRow withdrawal = Rating("P1", 1, "inward", {}, 7, true); // a copy that disagrees
    WriteResults(folder / "r.csv", {Rating("P1", 1, "inward", {}, 2), Rating("P1", 2, "inward", {}, 7), withdrawal});
    const Analysis analysis = AnalyseFiles({(folder / "r.csv").string()});
    ASSERT_EQ(analysis.conditions.size(), 1u);
    EXPECT_EQ(analysis.conditions[0].counts, (CategoryCounts{{0, 0, 0, 0, 0, 0, 1}}));
}

// The session keeps its journal beside the ratings table; the table may lag
// behind it. Given the table, the journal is read; given both, the session
// is read once; a file without a journal (as sessions wrote before) reads
// as it is.
TEST(AnalysisFilesTest, AJournalBesideTheTableIsWhatIsRead)
{
    const auto folder = TestFolder("journal");
    const fs::path table = folder / "P1.plan.csv", journal = folder / "P1.plan.journal.csv";
    WriteResults(table, {Rating("P1", 1, "inward", {}, 4)});
    WriteResults(journal, {Rating("P1", 1, "inward", {}, 2), Rating("P1", 1, "inward", {}, 2, true),
                           Rating("P1", 1, "inward", {}, 4), Rating("P1", 2, "inward", {}, 5)});
    // Not finished: the table alone, read at the end, lacks trial 2.
    WriteSidecarFor(folder / "P1.plan.json", "P1", false, 0.25, 2);
    EXPECT_EQ(SessionPathsOf(table.string()).rows, journal.string());
    EXPECT_EQ(SessionPathsOf(journal.string()).sidecar, (folder / "P1.plan.json").string());
    const Analysis fromTable = AnalyseFiles({table.string()});
    EXPECT_EQ(fromTable.ratings, 2);
    EXPECT_EQ(fromTable.withdrawnRows, 1);
    ASSERT_EQ(fromTable.sessions.size(), 1u);
    EXPECT_EQ(fromTable.sessions[0].file, journal.string());

    const AnalysisInputs both = ChooseInputs({table.string(), journal.string()}, (folder / "analysis").string());
    EXPECT_EQ(both.files, std::vector<std::string>{table.string()});
    ASSERT_EQ(both.sessions.size(), 1u);
    EXPECT_EQ(both.sessions[0].rows, journal.string());
    EXPECT_EQ(both.sessions[0].sidecar, (folder / "P1.plan.json").string());
    ASSERT_EQ(both.notes.size(), 1u);
    EXPECT_NE(both.notes[0].find("the same session as " + table.string()), std::string::npos) << both.notes[0];

    fs::remove(journal);
    EXPECT_EQ(SessionPathsOf(table.string()).rows, table.string());
    EXPECT_EQ(AnalyseFiles({table.string()}).ratings, 1);
}

// Sidecars, output files and the output folder in the list of inputs
// (`results/*`) are skipped with a note, never read or overwritten.
TEST(AnalysisFilesTest, InputsSkipSidecarsAndTheAnalysisOwnOutputs)
{
    const auto folder = TestFolder("inputs");
    const fs::path out = folder / "analysis";
    fs::create_directories(out);
    WriteResults(folder / "P1.plan.csv", {Rating("P1", 1, "inward", {}, 4)});
    std::vector<std::string> given{(folder / "P1.plan.csv").string(), (folder / "P1.plan.json").string(),
                                   out.string()};
    for (const char* name : {"conditions.csv", "summary.csv", "comp-length.P1.png", "fin-angle.svg"}) {
        std::ofstream(out / name).close();
        given.push_back((out / name).string());
    }
    // An ordinary results file inside the output folder is read.
    WriteResults(out / "P2.plan.csv", {Rating("P2", 1, "inward", {}, 4)});
    given.push_back((out / "P2.plan.csv").string());
    const AnalysisInputs inputs = ChooseInputs(given, out.string());
    EXPECT_EQ(inputs.files, (std::vector<std::string>{given.front(), given.back()}));
    EXPECT_EQ(inputs.notes.size(), given.size() - 2);
}

TEST(AnalysisFilesTest, OutputNamesAreTheAnalysisOwn)
{
    const std::pair<const char*, bool> cases[] = {
        {"conditions.csv", true},     {"series.csv", true},          {"boundaries.csv", true},
        {"sessions.csv", true},       {"summary.csv", true},         {"comp-length.png", true},
        {"comp-length.svg", true},    {"fin-angle.P01.svg", true},   {"comp-length.P-1_a.png", true},
        {"P01.comp-length.csv", false}, {"comp-length.txt", false},  {"notes.png", false},
        {"comp-length.P 1.png", false}, {"comp-length.a.b.png", false}, {"conditions.csv.bak", false},
        {"group.csv", true},          {"report.html", true},         {"group.png", true},
        {"group.svg", true},          {"report.htm", false},         {"group.P01.png", false},
    };
    for (const auto& [name, own] : cases)
        EXPECT_EQ(IsAnalysisOutputName(name), own) << name;
}

// A journal is checked against its sidecar as a resumed session checks it:
// rows of another session, trials outside or unlike the recorded sequence,
// a sidecar of another name, one that does not read, or one that says
// finished over a journal that is not are refused, naming the file and the
// line, and nothing of the file is counted.
TEST(AnalysisFilesTest, AJournalThatDoesNotMatchItsSidecarIsRefused)
{
    const auto folder = TestFolder("journal-check");
    const fs::path journal = folder / "H01.plan.journal.csv", sidecar = folder / "H01.plan.json";
    const auto rows = [](const std::string& participant) {
        return std::vector<ResultRow>{Rating(participant, 1, "inward", {}, 4), Rating(participant, 2, "inward", {}, 5),
                                      Rating(participant, 3, "inward", {}, 3)};
    };
    const auto edited = [&](std::size_t index, const std::function<void(ResultRow&)>& edit) {
        std::vector<ResultRow> all = rows("H01");
        edit(all[index]);
        return all;
    };
    struct Case {
        const char* name;
        std::vector<ResultRow> rows;
        std::function<void()> sidecar;
        std::string expected; // after the file's name
    };
    const auto finished = [&] { WriteSidecarFor(sidecar, "H01", true); };
    const Case cases[] = {
        {"another participant's journal copied over", rows("P02"), finished,
         ": line 2: the participant is P02, not H01"},
        {"one row's participant edited", edited(2, [](ResultRow& row) { row.participant = "P02"; }), finished,
         ": line 4: the participant is P02, not H01"},
        {"a trial outside the sequence", edited(1, [](ResultRow& row) { row.trial = 4; }), finished,
         ": line 3: trial 4 is not one of 1 to 3"},
        {"a changed seed", edited(0, [](ResultRow& row) { row.seed = 8; }), finished, ": line 2: the seed is 8, not 7"},
        {"another plan", edited(0, [](ResultRow& row) { row.plan = "other.csv"; }), finished,
         ": line 2: the plan is other.csv, not plan.csv"},
        {"another block", edited(1, [](ResultRow& row) { row.block = 2; }), finished,
         ": line 3: trial 2 is in block 2, where the recorded sequence has block 1"},
        {"another side", edited(1, [](ResultRow& row) { row.comparisonSide = Side::Left; }), finished,
         ": line 3: trial 2 shows the comparison on the left"},
        {"another plan line", edited(2, [](ResultRow& row) { row.planLine = 3; }), finished,
         ": line 4: trial 3 shows the plan's line 3, where the recorded sequence has line 2"},
        {"finished with a trial not rated", {rows("H01")[0], rows("H01")[1]}, finished,
         ": the sidecar says the session finished, but trial 3 of 3 has no rating"},
        {"finished with the last rating withdrawn", [&] {
             std::vector<ResultRow> all = rows("H01");
             all.push_back(Rating("H01", 3, "inward", {}, 3, true));
             return all;
         }(),
         finished, ": the sidecar says the session finished, but trial 3 of 3 has no rating"},
        {"another participant's sidecar and journal copied over", rows("P02"),
         [&] { WriteSidecarFor(sidecar, "P02", true); },
         ": the sidecar " + sidecar.string() + " records the participant P02 with the plan plan.csv"},
        {"a sidecar that does not read", rows("H01"), [&] { std::ofstream(sidecar) << "{\"participant\": "; }, ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteResults(journal, c.rows);
        c.sidecar();
        RatingTally tally;
        std::vector<std::string> warnings;
        try {
            TallyResultsFiles({SessionPathsOf(journal.string())}, tally, warnings);
            ADD_FAILURE() << "the journal was counted";
        } catch (const ResultsError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(journal.string() + c.expected)) << error.what();
        }
        EXPECT_EQ(Analyse(tally).ratings, 0);
    }
    // The same files as the session leaves them are counted, finished or not.
    WriteResults(journal, rows("H01"));
    for (const bool done : {true, false}) {
        WriteSidecarFor(sidecar, "H01", done);
        EXPECT_EQ(AnalyseFiles({journal.string()}).ratings, 3);
    }
}

// A session without a sidecar lends its ratings no mm or degrees, and keeps
// the pooled figures from borrowing another session's pixel pitch; an
// unfinished session is named in the table and flagged in sessions.csv.
TEST(AnalysisFilesTest, SessionsWithoutSidecarsOrUnfinishedAreNamed)
{
    const auto folder = TestFolder("sessions");
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    for (const char* participant : {"P1", "P2"})
        WriteResults(folder / (std::string(participant) + ".plan.csv"),
                     {Rating(participant, 1, "inward", comp("140"), 2), Rating(participant, 2, "inward", comp("160"), 6)});
    WriteSidecarFor(folder / "P1.plan.json", "P1", false, 0.25, 10);
    std::vector<std::string> warnings;
    const Analysis analysis =
        AnalyseFiles({(folder / "P1.plan.csv").string(), (folder / "P2.plan.csv").string()}, &warnings);
    ASSERT_EQ(analysis.series.size(), 1u);
    ASSERT_TRUE(analysis.series[0].pse->interpolatedIllusion);
    EXPECT_FALSE(analysis.series[0].pse->interpolatedIllusion->millimetres);
    EXPECT_FALSE(analysis.viewing.pixelPitchMm);
    ASSERT_EQ(analysis.participantSeries.size(), 2u);
    EXPECT_TRUE(analysis.participantSeries[0].pse->interpolatedIllusion->millimetres); // P1's own sidecar
    EXPECT_FALSE(analysis.participantSeries[1].pse->interpolatedIllusion->millimetres);

    const std::string table = AnalysisTable(analysis, {"P1.plan.csv", "P2.plan.csv"});
    EXPECT_NE(table.find("Unfinished session: " + (folder / "P1.plan.csv").string() + " (2 of 10 trials rated)"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("Session without a sidecar (no mm or degrees): " + (folder / "P2.plan.csv").string()),
              std::string::npos)
        << table;
    const std::string sessions = SessionsCsv(analysis);
    EXPECT_NE(sessions.find("P1.plan.csv,P1,plan.csv,2,0,10,no,0.25,57\r\n"), std::string::npos) << sessions;
    EXPECT_NE(sessions.find("P2.plan.csv,P2,plan.csv,2,0,,,,\r\n"), std::string::npos) << sessions;
}

TEST(AnalysisFilesTest, ReadingOnEveryCoreGivesWhatReadingInOrderGives)
{
    // Forty sessions of two participants' files each, some with a sidecar
    // (finished or not, with pitches that disagree), some with a torn last
    // line: the sessions, the warnings and every figure come out as reading
    // the files one by one in order gives them.
    const auto folder = TestFolder("parallel");
    std::vector<std::string> files;
    for (int s = 0; s < 40; ++s) {
        const std::string participant = "P" + std::to_string(s % 13);
        const std::string plan = "s" + std::to_string(s) + ".csv";
        const auto path = folder / (participant + ".s" + std::to_string(s) + ".csv");
        std::vector<ResultRow> rows;
        for (int t = 1; t <= 9; ++t) {
            const std::string length = std::to_string(120 + 10 * ((t + s) % 5));
            rows.push_back(Rating(participant, t, s % 2 ? "inward" : "outward", {{"comp-length", length}},
                                  1 + (t * 3 + s) % 7));
        }
        // The last trial rated again after a withdrawal, but not in a
        // session that is not finished.
        const ResultRow last = rows.back();
        rows.push_back(Rating(participant, 9, s % 2 ? "inward" : "outward",
                              {{"comp-length", std::to_string(120 + 10 * ((9 + s) % 5))}}, last.rating, true));
        if (s % 4 != 0)
            rows.push_back(Rating(participant, 9, s % 2 ? "inward" : "outward",
                                  {{"comp-length", std::to_string(120 + 10 * ((9 + s) % 5))}}, 1 + (s + 2) % 7));
        for (ResultRow& row : rows)
            row.plan = plan;
        WriteResults(path, rows, s % 7 == 3 ? std::string("P1,plan.") : std::string());
        if (s % 3 != 0)
            WriteSidecarFor(fs::path(path).replace_extension(".json"), participant, s % 4 != 0, s % 5 == 0 ? 0.3 : 0.25,
                            9, plan);
        files.push_back(path.string());
    }
    // And sessions by the classic methods among them.
    for (const int s : {5, 17, 33}) {
        const auto path = folder / ("M" + std::to_string(s) + ".methods.csv");
        WriteResults(path, testing::MethodsSession("M" + std::to_string(s % 2)));
        files.insert(files.begin() + s, path.string());
    }
    std::vector<SessionPaths> sessions;
    for (const std::string& file : files)
        sessions.push_back(SessionPathsOf(file));
    RatingTally inOrder, onEveryCore;
    std::vector<std::string> inOrderWarnings, onEveryCoreWarnings;
    for (const std::string& file : files)
        TallyResultsFile(file, inOrder, inOrderWarnings);
    TallyResultsFiles(sessions, onEveryCore, onEveryCoreWarnings);
    EXPECT_EQ(onEveryCoreWarnings, inOrderWarnings);
    const Analysis expected = Analyse(inOrder), actual = Analyse(onEveryCore);
    EXPECT_EQ(SessionsCsv(actual), SessionsCsv(expected));
    EXPECT_EQ(Summaries(actual), Summaries(expected));
    EXPECT_EQ(AnalysisTable(actual, files), AnalysisTable(expected, files));
    EXPECT_EQ(MethodsCsv(actual), MethodsCsv(expected));
    EXPECT_EQ(GroupCsv(actual), GroupCsv(expected));
    EXPECT_EQ(MethodsDirectionCsv(actual), MethodsDirectionCsv(expected));
    // A tally handed over, whose counts are freed while they are analysed,
    // gives the same.
    const Analysis handedOver = Analyse(std::move(onEveryCore));
    EXPECT_EQ(Summaries(handedOver), Summaries(expected));
    EXPECT_EQ(AnalysisTable(handedOver, files), AnalysisTable(expected, files));
    EXPECT_EQ(MethodsCsv(handedOver), MethodsCsv(expected));

    // Of two faulty files, the first one's fault is the one raised.
    for (const int bad : {31, 7}) {
        std::ofstream out(files[static_cast<std::size_t>(bad)], std::ios::binary);
        out << "kind,fin-angle\r\ninward,30\r\n";
    }
    RatingTally faulty;
    try {
        TallyResultsFiles(sessions, faulty, onEveryCoreWarnings);
        FAIL() << "no error";
    } catch (const ResultsError& error) {
        EXPECT_EQ(error.file(), files[7]);
    }

    // Left out instead, each faulty file adds nothing but its warning, in
    // its place: the rest is what reading the good files alone gives.
    RatingTally goodOnly, leftOut;
    std::vector<std::string> goodOnlyWarnings, leftOutWarnings;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i == 7 || i == 31)
            goodOnlyWarnings.push_back(files[i]);
        else
            TallyResultsFile(files[i], goodOnly, goodOnlyWarnings);
    }
    TallyResultsFiles(sessions, leftOut, leftOutWarnings, FaultySessions::LeftOut);
    ASSERT_EQ(leftOutWarnings.size(), goodOnlyWarnings.size());
    for (std::size_t i = 0; i < leftOutWarnings.size(); ++i) {
        if (goodOnlyWarnings[i] == files[7] || goodOnlyWarnings[i] == files[31]) {
            EXPECT_TRUE(leftOutWarnings[i].starts_with(goodOnlyWarnings[i] + ": line 1: ")) << leftOutWarnings[i];
            EXPECT_TRUE(leftOutWarnings[i].ends_with("left out of the analysis")) << leftOutWarnings[i];
        } else {
            EXPECT_EQ(leftOutWarnings[i], goodOnlyWarnings[i]);
        }
    }
    const Analysis withoutFaulty = Analyse(goodOnly), skipping = Analyse(leftOut);
    EXPECT_EQ(SessionsCsv(skipping), SessionsCsv(withoutFaulty));
    EXPECT_EQ(Summaries(skipping), Summaries(withoutFaulty));
}

// The report quotes file names as they are, which may hold any character
// HTML gives a meaning to: each is escaped, the text around it kept whole.
TEST(AnalysisReportTest, ReportEscapesTheTextsItQuotes)
{
    Analysis analysis;
    SessionInfo session;
    session.file = "results/<b>a&b \"x\"</b>.csv";
    session.participants = {"P1"};
    session.plan = "plan>.csv";
    analysis.sessions.push_back(session);
    const std::string html = ReportHtml(analysis, {});
    EXPECT_NE(html.find("<td>results/&lt;b&gt;a&amp;b &quot;x&quot;&lt;/b&gt;.csv</td><td>P1</td><td>plan&gt;.csv</td>"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("<b>a"), std::string::npos);
}

TEST(AnalysisReportTest, ZeroIsPrintedAsZero)
{
    const std::pair<std::optional<double>, const char*> cases[] = {
        {0.0, "0"},      {-0.0, "0"},         {1e-14, "0"},         {-2.8e-14, "0"},
        {0.5, "0.5"},    {-3.0, "-3"},        {153.33333333333, "153.3333333"},
        {std::nullopt, ""}, {std::nan(""), ""},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(CsvNumber(value), text);
}

// Numbers are spelled as printf spells them: the exact binary value
// rounded, a tie to even (0.125 is exact and goes down, 0.375 up; 2.675 is
// stored below its decimal and goes down), ten significant digits with
// printf's exponent, and a number too long for a table cut at 63
// characters rather than spelled in full.
TEST(AnalysisReportTest, NumbersAreSpelledAsPrintfSpellsThem)
{
    const std::tuple<double, int, const char*> fixed[] = {
        {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {2.675, 2, "2.67"}, {-0.001, 2, "-0.00"},
        {2.5, 0, "2"},      {3.5, 0, "4"},      {1e21, 1, "1000000000000000000000.0"},
    };
    for (const auto& [value, decimals, text] : fixed)
        EXPECT_EQ(FixedOrDash(value, decimals), text) << value;
    char printed[400];
    std::snprintf(printed, sizeof printed, "%.2f", 1e300);
    EXPECT_EQ(FixedOrDash(1e300, 2), std::string(printed, 63));
    const std::pair<double, const char*> general[] = {
        {1e20, "1e+20"}, {1.5e-7, "1.5e-07"}, {123456.78901234, "123456.789"},
        {0.1 + 0.2, "0.3"}, {-2.0 / 3, "-0.6666666667"},
    };
    for (const auto& [value, text] : general)
        EXPECT_EQ(CsvNumber(value), text) << value;
}

// The count columns are as wide as their largest count: at a million
// ratings they used to run into each other.
TEST(AnalysisReportTest, CountColumnsStayAlignedAtAnyCount)
{
    Analysis analysis;
    analysis.participants = {"P1"};
    for (const std::int64_t count : {std::int64_t{1234567}, std::int64_t{3}}) {
        ConditionResult condition;
        condition.condition.kind = count > 3 ? 0 : 1;
        condition.counts.byRating = {count, count, count, count, count, count, count * 10};
        condition.summary = Summarize(condition.counts);
        analysis.ratings += condition.summary.n;
        analysis.conditions.push_back(condition);
    }
    const std::string table = AnalysisTable(analysis, {"r.csv"});
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = table.substr(at, end - at);
        if (line.rfind("  condition", 0) == 0 || line.rfind("  inward", 0) == 0 || line.rfind("  outward", 0) == 0)
            rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 3u) << table;
    for (const std::string& row : rows) {
        EXPECT_EQ(row.size(), rows[0].size()) << row;
        std::istringstream words(row);
        EXPECT_EQ(std::distance(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()), 13)
            << row;
    }
}

// Japanese unless English is asked for, in the table and the PSE lines.
TEST(AnalysisReportTest, TheTableSpeaksTheSessionsLanguage)
{
    const auto folder = TestFolder("language");
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    WriteResults(folder / "r.csv", {Rating("P1", 1, "inward", comp("140"), 2), Rating("P1", 2, "inward", comp("160"), 6)});
    const Analysis analysis = AnalyseFiles({(folder / "r.csv").string()});
    ScopedLanguage japanese(Language::Japanese);
    const std::string table = AnalysisTable(analysis, {"r.csv"});
    for (const char* word : {"参加者 1 人", "条件", "系列範疇法", "補間", "錯視量"})
        EXPECT_NE(table.find(word), std::string::npos) << word << " in:\n" << table;
    for (const char* word : {"participant", "Conditions", "interpolation", "illusion"})
        EXPECT_EQ(table.find(word), std::string::npos) << word << " in:\n" << table;
    EXPECT_EQ(PseLines(analysis, std::string("P1")),
              std::vector<std::string>{"内向図形: PSE 150.0 px、錯視量 +0.0 px (+0.0 %)"});
}

} // namespace
} // namespace mlstim

namespace mlstim {
namespace {

// Counts of ratings 1..7 at a comparison length.
struct LengthCounts {
    std::int32_t length;
    std::array<std::int64_t, 7> counts;
};

std::int32_t KindNamed(const std::string& name)
{
    for (std::int32_t kind = 0; kind < 8; ++kind)
        if (FigureKindText(kind) == name)
            return kind;
    ADD_FAILURE() << name;
    return -1;
}

void TallyCounts(RatingTally& tally, const std::string& participant, std::int32_t kind,
                 const std::vector<LengthCounts>& rows, std::int32_t shift = 0)
{
    ConditionKey key;
    key.kind = kind;
    for (std::size_t i = 0; i < Parameters.size(); ++i)
        key.values[i] = std::stoi(std::string(Parameters[i].initialText));
    for (const LengthCounts& row : rows) {
        key.values[ParameterIndex(*FindParameter("comp-length"))] = row.length + shift;
        for (std::size_t r = 0; r < 7; ++r)
            for (std::int64_t k = 0; k < row.counts[r]; ++k)
                ASSERT_TRUE(tally.add(participant, key, static_cast<std::int32_t>(r + 1), false));
    }
}

// The cells of the series.csv row of this participant and method (and
// kind, when one is given).
std::map<std::string, std::string> SeriesRow(const Analysis& analysis, const std::string& participant,
                                             const std::string& method, const std::string& kind = "")
{
    std::istringstream lines(SeriesCsv(analysis).substr(3));
    std::string line;
    std::getline(lines, line);
    const auto split = [](std::string text) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(text.substr(start, comma - start));
        cells.push_back(text.substr(start));
        return cells;
    };
    const std::vector<std::string> header = split(line);
    while (std::getline(lines, line)) {
        const std::vector<std::string> cells = split(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i)
            row[header[i]] = cells[i];
        if (row["participant"] == participant && row["method"] == method && (kind.empty() || row["kind"] == kind))
            return row;
    }
    ADD_FAILURE() << "no " << method << " row for " << participant;
    return {};
}

// The "typical" observer of tests/r/probit_fixtures.R; its numbers below
// are those ordinal::clm printed for it.
const std::vector<LengthCounts> Typical{
    {110, {2, 1, 0, 0, 0, 0, 0}}, {120, {1, 2, 0, 0, 0, 0, 0}}, {130, {0, 2, 1, 0, 0, 0, 0}},
    {140, {0, 1, 2, 0, 0, 0, 0}}, {150, {0, 0, 2, 1, 0, 0, 0}}, {160, {0, 0, 1, 2, 0, 0, 0}},
    {170, {0, 0, 0, 2, 1, 0, 0}}, {180, {0, 0, 0, 0, 2, 1, 0}}, {190, {0, 0, 0, 0, 0, 2, 1}}};

// The model's row carries R's fit of the same ratings: PSE, slope,
// deviance, df, and the illusion against the main line (150 px); its
// interval is the small-sample one, R's profile interval ([158.14, 167.93]
// at chi-square(1)'s point) taken at F(1, 27 - 7)'s point, as
// cumulative_probit_test checks. A one-category observer gets the reason
// and no number.
TEST(AnalysisModelTest, SeriesRowsCarryTheModelFitAsRFitsIt)
{
    RatingTally tally;
    TallyCounts(tally, "P1", KindNamed("outward"), Typical);
    TallyCounts(tally, "P2", KindNamed("outward"), {{110, {0, 0, 0, 3, 0, 0, 0}}, {150, {0, 0, 0, 3, 0, 0, 0}}, {190, {0, 0, 0, 3, 0, 0, 0}}});
    const Analysis analysis = Analyse(tally);
    std::map<std::string, std::string> row = SeriesRow(analysis, "P1", "probit");
    const struct {
        const char* column;
        double expected;
        double tolerance;
    } cells[] = {
        {"pse", 163.119359322, 1e-6},  {"ci-low", 157.7911958, 1e-4}, {"ci-high", 168.2655807, 1e-4},
        {"slope", 0.162972111799, 1e-6}, {"deviance", 3.35310078083, 1e-6}, {"df", 47, 0},
        {"illusion-px", 13.119359322, 1e-6}, {"illusion-percent-of-main-line", 8.746239548, 1e-6},
    };
    for (const auto& cell : cells)
        EXPECT_NEAR(std::stod(row[cell.column]), cell.expected, cell.tolerance) << cell.column;
    EXPECT_EQ(row["note"], "");

    row = SeriesRow(analysis, "P2", "probit");
    EXPECT_EQ(row["pse"], "");
    EXPECT_EQ(row["ci-low"], "");
    EXPECT_EQ(row["note"], ProbitFailureText(ProbitFailure::OneCategory));
    // The other methods stay, labelled, without the model's columns.
    row = SeriesRow(analysis, "P1", "linear");
    EXPECT_NE(row["pse"], "");
    EXPECT_EQ(row["ci-low"], "");
    EXPECT_EQ(row["deviance"], "");
    EXPECT_FALSE(SeriesRow(analysis, "all", "interpolation").empty());
}

// The model's boundaries beside the classic ones: R's boundaries of the
// typical observer, turned towards "longer" (classic boundary k is the
// model's 7 - k) and measured from the middle of the "same length" category.
TEST(AnalysisModelTest, BoundariesShowTheModelsBesideTheClassicOnes)
{
    RatingTally tally;
    TallyCounts(tally, "P1", KindNamed("outward"), Typical);
    const std::string csv = BoundariesCsv(Analyse(tally));
    const double r[] = {18.7245382434, 22.000915333, 25.2485563934, 27.9192565348, 29.6372979144, 31.530947345};
    const double middle = (r[2] + r[3]) / 2;
    std::istringstream lines(csv.substr(3));
    std::string line;
    int classic = 0, model = 0;
    while (std::getline(lines, line)) {
        if (line.find(",successive-categories,") != std::string::npos)
            ++classic;
        if (line.find(",probit,outward") == std::string::npos)
            continue;
        const int k = std::stoi(line);
        const std::size_t value = line.find(',', line.find(',', line.find(',') + 1) + 1) + 1;
        EXPECT_NEAR(std::stod(line.substr(value)), middle - r[6 - k], 1e-6) << line;
        ++model;
    }
    EXPECT_EQ(classic, 6);
    EXPECT_EQ(model, 6);
}

// A pattern of ratings symmetric about its centre (the counts at c + d
// mirror those at c - d, rating r for 8 - r): the model's PSE is that centre.
const std::vector<LengthCounts> Symmetric{
    {-40, {2, 1, 0, 0, 0, 0, 0}}, {-30, {1, 2, 0, 0, 0, 0, 0}}, {-20, {0, 2, 1, 0, 0, 0, 0}},
    {-10, {0, 1, 1, 1, 0, 0, 0}}, {0, {0, 0, 1, 1, 1, 0, 0}},   {10, {0, 0, 0, 1, 1, 1, 0}},
    {20, {0, 0, 0, 0, 1, 2, 0}},  {30, {0, 0, 0, 0, 0, 2, 1}},  {40, {0, 0, 0, 0, 0, 1, 2}}};

// Three participants whose PSEs are 150, 160, 170 (inward) and 160, 170,
// 190 (outward) against a main line of 150, and a fourth without a model
// PSE: inward illusions 0, 10, 20 give mean 10, SD 10, SE 10 / sqrt 3,
// t(2) = sqrt 3, dz = 1, CI 10 -+ 4.302652730 SE; the paired differences
// 10, 10, 20 give mean 13.33, SD 5.774, t(2) = 4, dz = 2.309.
TEST(AnalysisModelTest, GroupFiguresOfAHandComputedCase)
{
    const std::int32_t inward = KindNamed("inward"), outward = KindNamed("outward");
    RatingTally tally;
    const std::pair<const char*, std::array<std::int32_t, 2>> participants[] = {
        {"P1", {150, 160}}, {"P2", {160, 170}}, {"P3", {170, 190}}};
    for (const auto& [participant, centres] : participants) {
        TallyCounts(tally, participant, inward, Symmetric, centres[0]);
        TallyCounts(tally, participant, outward, Symmetric, centres[1]);
    }
    TallyCounts(tally, "P4", inward, {{150, {0, 0, 0, 3, 0, 0, 0}}, {160, {0, 0, 0, 3, 0, 0, 0}}, {170, {0, 0, 0, 3, 0, 0, 0}}});
    const Analysis analysis = Analyse(tally);
    ASSERT_EQ(analysis.group.size(), 2u);
    const GroupSeries& in = analysis.group[0];
    EXPECT_EQ(GroupSeriesName(analysis, in), "inward");
    EXPECT_EQ(in.participants, (std::vector<std::string>{"P1", "P2", "P3"}));
    ASSERT_EQ(in.leftOut.size(), 1u);
    EXPECT_EQ(in.leftOut[0].first, "P4");
    ASSERT_TRUE(in.illusionPixels.statistics);
    const SampleStatistics& s = *in.illusionPixels.statistics;
    const double se = 10 / std::sqrt(3.0);
    EXPECT_NEAR(s.mean, 10, 1e-5);
    EXPECT_NEAR(s.sd, 10, 1e-5);
    EXPECT_NEAR(s.se, se, 1e-5);
    ASSERT_TRUE(s.ciLow && s.ciHigh);
    EXPECT_NEAR(*s.ciLow, 10 - 4.302652730 * se, 1e-4);
    EXPECT_NEAR(*s.ciHigh, 10 + 4.302652730 * se, 1e-4);
    EXPECT_NEAR(*s.t, std::sqrt(3.0), 1e-5);
    EXPECT_EQ(s.df, 2);
    EXPECT_NEAR(*s.dz, 1, 1e-6);
    EXPECT_NEAR(in.pse.statistics->mean, 160, 1e-5);
    EXPECT_NEAR(in.illusionPercent.statistics->mean, 100.0 * 10 / 150, 1e-5);
    EXPECT_FALSE(in.illusionMillimetres); // no sidecars: no pixel pitch

    // By default outward against inward; P4 has no outward series at all.
    ASSERT_TRUE(analysis.comparison);
    EXPECT_EQ(GroupSeriesName(analysis, analysis.group[analysis.comparison->first]), "outward");
    const SampleStatistics& d = *analysis.comparison->difference.statistics;
    EXPECT_EQ(d.n, 3);
    EXPECT_NEAR(d.mean, 40.0 / 3, 1e-5);
    EXPECT_NEAR(*d.t, 4, 1e-4);
    EXPECT_NEAR(*d.dz, (40.0 / 3) / std::sqrt(100.0 / 3), 1e-5);
    // Everyone of either series who is not compared is named, P4 too,
    // whose inward series has no model PSE and who rated no outward one.
    ASSERT_EQ(analysis.comparison->leftOut.size(), 1u);
    EXPECT_EQ(analysis.comparison->leftOut[0],
              (std::pair<std::string, std::string>{"P4", "no ratings in outward; no model PSE in inward"}));

    // The rating's rows in the tidy group file: method, test, figure,
    // versus, then the figure's kind and parameters (comp-length empty).
    const std::string group = GroupCsv(analysis);
    const std::string inwardRow = CsvLineStarting(group, "rating,one-sample,inward,,inward,150,");
    EXPECT_NE(inwardRow.find(",3,160,10,"), std::string::npos) << group;
    EXPECT_TRUE(inwardRow.ends_with(",1,P4,")) << inwardRow;
    const std::string pairedRow = CsvLineStarting(group, "rating,paired,outward,inward,,");
    EXPECT_NE(pairedRow.find(",3,13.3333"), std::string::npos) << group;
    EXPECT_TRUE(pairedRow.ends_with(",1,P4,")) << pairedRow;
    const std::vector<std::string> sentences = GroupSentences(analysis);
    EXPECT_NE(std::find(sentences.begin(), sentences.end(),
                        "the outward figure was judged longer than the inward figure by 13.3 px, 95 % CI [-1.0, "
                        "27.7], t(2) = 4.00, p = .057, dz = 2.31 (paired t-test, n = 3)"),
              sentences.end())
        << sentences.back();

    // --compare names two series; a name that is none is an error naming those there are.
    const Analysis asked = Analyse(tally, ComparisonRequest{"inward", "outward"});
    EXPECT_NEAR(asked.comparison->difference.statistics->mean, -40.0 / 3, 1e-5);
    try {
        (void)Analyse(tally, ComparisonRequest{"inward", "stacked"});
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(error.message().find("there are: inward, outward"), std::string::npos) << error.message();
    }
}

// Participants whose PSEs are all equal: the group's mean and the paired
// difference are given, but no interval, t, p or dz, with the reason.
TEST(AnalysisModelTest, EqualPsesHaveNoGroupInterval)
{
    const std::int32_t inward = KindNamed("inward"), outward = KindNamed("outward");
    RatingTally tally;
    for (const char* participant : {"P1", "P2", "P3"}) {
        TallyCounts(tally, participant, inward, Symmetric, 150);
        TallyCounts(tally, participant, outward, Symmetric, 160);
    }
    const Analysis analysis = Analyse(tally);
    ASSERT_EQ(analysis.group.size(), 2u);
    for (const GroupSeries& group : analysis.group) {
        ASSERT_TRUE(group.illusionPixels.statistics);
        EXPECT_FALSE(group.illusionPixels.statistics->ciLow);
        EXPECT_FALSE(group.illusionPixels.statistics->p);
    }
    const std::string csv = GroupCsv(analysis);
    // Mean PSE 150, SD and SE 0, no interval, no t, df 2 and no p or dz;
    // the illusion's mean 0 without an interval.
    EXPECT_TRUE(CsvLineStarting(csv, "rating,one-sample,inward,,inward,")
                    .ends_with(",3,150,0,0,,,,2,,,0,,,0,,,,,,,,,0,,"
                               "all values are equal (no spread): no interval and no test"))
        << csv;
    EXPECT_NE(CsvLineStarting(csv, "rating,paired,outward,inward,").find(",3,10,0,0,,,,2,,,"), std::string::npos)
        << csv;
    const std::vector<std::string> sentences = GroupSentences(analysis);
    ASSERT_EQ(sentences.size(), 3u);
    EXPECT_EQ(sentences[0], "inward: the illusion was +0.0 px (+0.0 % of the main line), all values are equal (no "
                            "spread): no interval and no test (n = 3)");
    EXPECT_EQ(sentences[2], "the outward figure was judged longer than the inward figure by 10.0 px, all values are "
                            "equal (no spread): no interval and no test (paired t-test, n = 3)");
    EXPECT_EQ(AnalysisTable(analysis, {}).find("[150.00, 150.00]"), std::string::npos);
}

// People read the figures and the categories in the session's language:
// the sentences and the table name 内向図形 and 外向図形 in Japanese (files
// keep the kinds' own names), and the English table gives the categories'
// English words.
TEST(AnalysisModelTest, FiguresAndCategoriesAreNamedInTheReadersLanguage)
{
    const std::int32_t inward = KindNamed("inward"), outward = KindNamed("outward");
    RatingTally tally;
    for (const char* participant : {"P1", "P2", "P3"}) {
        TallyCounts(tally, participant, inward, Symmetric, 150);
        TallyCounts(tally, participant, outward, Symmetric, 160);
    }
    const Analysis analysis = Analyse(tally);
    struct Case {
        Language language;
        const char* illusion;   // the first group sentence's start
        const char* comparison; // the paired comparison's start
        std::vector<const char*> inTable;
        std::vector<const char*> notInTable;
    };
    const Case cases[] = {
        {Language::Japanese, "内向図形: 錯視量 +0.0 px", "外向図形は内向図形より 10.0 px 長く判断された",
         {"平均評定値 +3（大いに長い）.. -3（大いに短い）", "\n  内向図形", "\n  外向図形", "  P1, 内向図形:"},
         {"inward", "outward", "much longer"}},
        {Language::English, "inward: the illusion was +0.0 px",
         "the outward figure was judged longer than the inward figure by 10.0 px",
         {"mean score +3 (much longer) .. -3 (much shorter)", "\n  inward", "  P1, inward:"},
         {"大いに", "短い", "同じ", "内向図形"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language == Language::English ? "English" : "Japanese");
        testing::ScopedLanguage language(c.language);
        const std::vector<std::string> sentences = GroupSentences(analysis);
        ASSERT_EQ(sentences.size(), 3u);
        EXPECT_EQ(sentences[0].rfind(c.illusion, 0), 0u) << sentences[0];
        EXPECT_EQ(sentences[2].rfind(c.comparison, 0), 0u) << sentences[2];
        const std::string table = AnalysisTable(analysis, {});
        for (const char* text : c.inTable)
            EXPECT_NE(table.find(text), std::string::npos) << text << " in:\n" << table;
        for (const char* text : c.notInTable)
            EXPECT_EQ(table.find(text), std::string::npos) << text << " in:\n" << table;
        // The group file keeps the names that scripts and --compare read.
        EXPECT_NE(GroupCsv(analysis).find("\r\nrating,paired,outward,inward,"), std::string::npos) << GroupCsv(analysis);
    }
}

// mm and degrees follow the sessions behind each row: a participant who
// rated each figure on its own screen keeps them on both figures' rows,
// and loses them only where one figure's ratings come from two screens.
// Each session rates 140 as +1 and 160 as -2: the mean crosses 0 at
// 146.67, an illusion of -10/3 px against the main line (150).
TEST(AnalysisFilesTest, MillimetresWhereTheSessionsBehindTheRowAgree)
{
    struct Session {
        const char* participant;
        const char* kind;
        std::optional<double> pitch; // none: no sidecar
    };
    struct Case {
        const char* what;
        std::vector<Session> sessions;
        // Participant ("all" pooled) and kind -> the pitch its mm use, or none.
        std::map<std::pair<std::string, std::string>, std::optional<double>> expected;
    };
    const Case cases[] = {
        {"a screen per figure",
         {{"P1", "inward", 0.25}, {"P1", "outward", 0.3}},
         {{{"P1", "inward"}, 0.25}, {{"P1", "outward"}, 0.3}, {{"all", "inward"}, 0.25}, {{"all", "outward"}, 0.3}}},
        {"one figure on two screens",
         {{"P1", "inward", 0.25}, {"P1", "outward", 0.25}, {"P1", "inward", 0.3}},
         {{{"P1", "inward"}, std::nullopt}, {{"P1", "outward"}, 0.25}, {{"all", "inward"}, std::nullopt},
          {{"all", "outward"}, 0.25}}},
        {"two participants' screens",
         {{"P1", "inward", 0.25}, {"P2", "inward", 0.3}, {"P2", "outward", 0.3}},
         {{{"P1", "inward"}, 0.25}, {{"P2", "inward"}, 0.3}, {{"P2", "outward"}, 0.3}, {{"all", "inward"}, std::nullopt},
          {{"all", "outward"}, 0.3}}},
        {"a session without a sidecar",
         {{"P1", "inward", 0.25}, {"P1", "outward", std::nullopt}},
         {{{"P1", "inward"}, 0.25}, {{"P1", "outward"}, std::nullopt}, {{"all", "inward"}, 0.25},
          {{"all", "outward"}, std::nullopt}}},
    };
    const auto rate = [](RatingTally& tally, const Session& session) {
        ConditionKey key;
        key.kind = KindNamed(session.kind);
        for (std::size_t i = 0; i < Parameters.size(); ++i)
            key.values[i] = std::stoi(std::string(Parameters[i].initialText));
        const std::size_t comp = ParameterIndex(*FindParameter("comp-length"));
        key.values[comp] = 140;
        ASSERT_TRUE(tally.add(session.participant, key, 3, false));
        key.values[comp] = 160;
        ASSERT_TRUE(tally.add(session.participant, key, 6, false));
        Viewing viewing;
        viewing.unknown = true;
        tally.addViewing(session.participant,
                         session.pitch ? Viewing::Recorded(*session.pitch, 57) : viewing);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sessions counted into one tally in turn, and each into its
        // own, merged as the reading on every core merges them.
        RatingTally inTurn, merged;
        for (const Session& session : c.sessions) {
            rate(inTurn, session);
            RatingTally own;
            rate(own, session);
            merged.merge(std::move(own));
        }
        for (const RatingTally* tally : {&inTurn, &merged}) {
            const Analysis analysis = Analyse(*tally);
            std::size_t rows = 0;
            for (const std::vector<SeriesResult>* all : {&analysis.series, &analysis.participantSeries}) {
                for (const SeriesResult& series : *all) {
                    const std::pair<std::string, std::string> row{series.participant.value_or("all"),
                                                                  FigureKindText(series.series.Kind())};
                    SCOPED_TRACE(row.first + " " + row.second);
                    ASSERT_TRUE(c.expected.contains(row));
                    const std::optional<double> pitch = c.expected.at(row);
                    ASSERT_TRUE(series.pse && series.pse->interpolatedIllusion);
                    const Illusion& illusion = *series.pse->interpolatedIllusion;
                    EXPECT_NEAR(illusion.pixels, -10.0 / 3, 1e-9);
                    ASSERT_EQ(illusion.millimetres.has_value(), pitch.has_value());
                    EXPECT_EQ(illusion.degrees.has_value(), pitch.has_value());
                    if (pitch) {
                        EXPECT_NEAR(*illusion.millimetres, -10.0 / 3 * *pitch, 1e-9);
                    }
                    // series.csv holds each unit in its own column: at 57 cm
                    // a millimetre is about a tenth of a degree.
                    std::map<std::string, std::string> cells =
                        SeriesRow(analysis, row.first, "interpolation", row.second);
                    if (pitch) {
                        const auto degrees = [&](double pixels) {
                            return 2 * std::atan(pixels * *pitch / (2 * 570.0)) * 180 / std::numbers::pi;
                        };
                        EXPECT_NEAR(std::stod(cells["illusion-mm"]), -10.0 / 3 * *pitch, 1e-6);
                        EXPECT_NEAR(std::stod(cells["illusion-deg"]), degrees(150 - 10.0 / 3) - degrees(150), 1e-6);
                    } else {
                        EXPECT_EQ(cells["illusion-mm"], "");
                        EXPECT_EQ(cells["illusion-deg"], "");
                    }
                    ++rows;
                }
            }
            EXPECT_EQ(rows, c.expected.size());
        }
    }
}

// A p value is written with its significant digits however small: t(1) =
// 1e10 has p = (2 / pi) atan(1e-10) = 6.366197724e-11, which the files'
// rule for numbers within 1e-9 of zero would have written as 0.
TEST(AnalysisReportTest, SmallPValuesKeepTheirDigits)
{
    const std::pair<std::optional<double>, const char*> files[] = {
        {6.366197723675814e-11, "6.366197724e-11"}, {0.0345, "0.0345"}, {1.0, "1"}, {std::nullopt, ""}};
    for (const auto& [p, text] : files)
        EXPECT_EQ(CsvPValue(p), text);
    const std::pair<double, const char*> sentences[] = {
        {6.4e-11, "p < .001"}, {0.000999, "p < .001"}, {0.001, "p = .001"}, {0.0344, "p = .034"}, {0.9996, "p = 1.000"}};
    for (const auto& [p, text] : sentences)
        EXPECT_EQ(PValueText(p), text) << p;
    EXPECT_EQ(PValueCell(6.4e-11), "< .001");
    EXPECT_EQ(PValueCell(0.0344), ".034");

    // Through a summary file: the paired differences 1e10 + 1 and 1e10 - 1.
    Analysis analysis;
    MethodComparison comparison;
    comparison.first = "adjustment";
    comparison.second = "limits";
    comparison.participants = {"P1", "P2"};
    const std::vector<double> first{1e10 + 1, 1e10 - 1}, second{0, 0};
    comparison.difference = PairedTest(first, second);
    analysis.methods.comparisons.push_back(comparison);
    const std::string csv = MethodsComparisonCsv(analysis);
    // t, df, p and dz.
    EXPECT_NE(csv.find(",1e+10,1,6.366197724e-11,7071067812,"), std::string::npos) << csv;
}

// Two plans of one participant whose conditions coincide: the comp-length
// plan's outward series, and a fin-angle plan that also shows outward at
// two of those comparison lengths (and at another fin angle), rated longer.
struct TwoPlans {
    fs::path compLength, finAngle;
};

TwoPlans WriteTwoPlans(const std::string& name)
{
    const auto folder = TestFolder(name);
    const auto rated = [](const std::string& plan, std::vector<std::tuple<int, int, std::vector<int>>> cells) {
        std::vector<ResultRow> rows;
        std::int32_t trial = 0;
        for (const auto& [comp, fin, ratings] : cells) {
            for (const int rating : ratings) {
                ResultRow row = Rating("P1", ++trial, "outward",
                                       {{"comp-length", std::to_string(comp)}, {"fin-angle", std::to_string(fin)}},
                                       rating);
                row.plan = plan;
                rows.push_back(row);
            }
        }
        return rows;
    };
    const TwoPlans plans{folder / "P1.comp-length.csv", folder / "P1.fin-angle.csv"};
    WriteResults(plans.compLength, rated("comp-length.csv", {{130, 30, {1, 2, 2, 3}},
                                                             {150, 30, {3, 4, 4, 5}},
                                                             {170, 30, {4, 5, 6, 7}}}));
    WriteResults(plans.finAngle, rated("fin-angle.csv", {{150, 30, {6, 6, 7}}, {170, 30, {7, 7, 6}},
                                                         {150, 45, {2, 3}}}));
    return plans;
}

Analysis AnalysePlans(const std::vector<fs::path>& files, bool pooled)
{
    RatingTally tally;
    if (pooled)
        tally.poolPlans();
    std::vector<SessionPaths> sessions;
    for (const fs::path& file : files)
        sessions.push_back(SessionPathsOf(file.string()));
    std::vector<std::string> warnings;
    TallyResultsFiles(sessions, tally, warnings);
    return Analyse(std::move(tally));
}

// The participant's model PSE of the series along comp-length of this name.
std::optional<double> ModelPse(const Analysis& analysis, const std::string& name)
{
    for (const GroupSeries& group : analysis.group) {
        if (GroupSeriesName(analysis, group) == name && group.pses.size() == 1)
            return group.pses.front();
    }
    return std::nullopt;
}

std::string SummaryFileText(const Analysis& analysis, const std::string& name)
{
    for (const SummaryFile& file : SummaryFiles(analysis)) {
        if (file.name == name)
            return file.text;
    }
    return {};
}

std::vector<std::string> GroupNames(const Analysis& analysis)
{
    std::vector<std::string> names;
    for (const GroupSeries& group : analysis.group)
        names.push_back(GroupSeriesName(analysis, group));
    return names;
}

// The fin-angle plan's trials at the comp-length plan's lengths join its
// series only when the plans are pooled; otherwise each plan has its own,
// named with the plan, and the comp-length plan's PSE is its own alone.
TEST(AnalysisPlansTest, ASeriesIsMadeFromTheSessionsOfOnePlan)
{
    const TwoPlans files = WriteTwoPlans("plans");
    const Analysis alone = AnalysePlans({files.compLength}, false);
    EXPECT_EQ(GroupNames(alone), std::vector<std::string>{"outward"});
    const std::optional<double> own = ModelPse(alone, "outward");
    ASSERT_TRUE(own);
    EXPECT_EQ(PooledPlansText(alone), "");
    for (const char* file : {ConditionsFileName, SeriesFileName})
        EXPECT_EQ(SummaryFileText(alone, file).find(",plan"), std::string::npos) << file;

    // Given in either order, the plans are numbered by their names.
    for (const std::vector<fs::path>& given : {std::vector{files.finAngle, files.compLength},
                                               std::vector{files.compLength, files.finAngle}}) {
        SCOPED_TRACE(given.front().string());
        const Analysis apart = AnalysePlans(given, false);
        EXPECT_EQ(apart.plans, (std::vector<std::string>{"comp-length.csv", "fin-angle.csv"}));
        EXPECT_EQ(GroupNames(apart),
                  (std::vector<std::string>{"outward (comp-length.csv)", "outward (fin-angle.csv)"}));
        const std::optional<double> kept = ModelPse(apart, "outward (comp-length.csv)");
        ASSERT_TRUE(kept);
        EXPECT_DOUBLE_EQ(*kept, *own);
        EXPECT_EQ(PooledPlansText(apart), "");
        // The same stimulus of the two plans is two conditions.
        EXPECT_EQ(apart.conditions.size(), 6u);
        // No other series shares the fin-angle plan's along fin-angle: its
        // name is as a single plan's.
        std::vector<SeriesResult> finAngle;
        for (const SeriesResult& series : apart.series) {
            if (!series.pse)
                finAngle.push_back(series);
        }
        std::vector<std::string> others;
        for (const SeriesResult& series : finAngle)
            others.push_back(SeriesName(series, finAngle));
        EXPECT_EQ(others, std::vector<std::string>{"outward"});
        EXPECT_EQ(AnalysisTable(apart, {}).find("Plans pooled"), std::string::npos);
        EXPECT_NE(AnalysisTable(apart, {}).find("outward fin-angle=30 comp-length=150 (fin-angle.csv)"),
                  std::string::npos)
            << AnalysisTable(apart, {});
        for (const char* file : {ConditionsFileName, SeriesFileName}) {
            const std::string text = SummaryFileText(apart, file);
            EXPECT_NE(text.find(",plan\r\n"), std::string::npos) << text;
            EXPECT_NE(text.find(",comp-length.csv\r\n"), std::string::npos) << text;
            EXPECT_NE(text.find(",fin-angle.csv\r\n"), std::string::npos) << text;
        }

        const Analysis pooled = AnalysePlans(given, true);
        EXPECT_EQ(GroupNames(pooled), std::vector<std::string>{"outward"});
        const std::optional<double> joined = ModelPse(pooled, "outward");
        ASSERT_TRUE(joined);
        EXPECT_GT(std::abs(*joined - *own), 1.0) << *joined;
        EXPECT_EQ(pooled.conditions.size(), 4u);
        const std::string note = "Plans pooled: comp-length.csv, fin-angle.csv";
        EXPECT_EQ(PooledPlansText(pooled), note);
        EXPECT_EQ(AnalysisTable(pooled, {}).rfind(note + "\n", 0), 0u) << AnalysisTable(pooled, {});
        EXPECT_NE(ReportHtml(pooled, {}).find("<p>" + note + "</p>"), std::string::npos);
    }
    const ScopedLanguage japanese(Language::Japanese);
    EXPECT_EQ(PooledPlansText(AnalysePlans({files.compLength, files.finAngle}, true)),
              "計画をまとめて分析しました: comp-length.csv, fin-angle.csv");
}

// The classic methods' trials too are a plan's unless pooled; the methods
// are still compared on a figure across plans, each having its own.
TEST(AnalysisPlansTest, AMethodsTrialsAreOnePlansUnlessPooled)
{
    const auto folder = TestFolder("method-plans");
    const auto session = [&](const std::string& plan, const std::string& method, std::vector<int> lengths) {
        std::vector<ResultRow> rows;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            ResultRow row = Presented("P1", static_cast<std::int32_t>(i + 1), method, 1, static_cast<std::int32_t>(i + 1),
                                      i % 2 == 0 ? "descending" : "ascending", lengths[i], "accepted");
            row.plan = plan;
            rows.push_back(row);
        }
        const fs::path path = folder / ("P1." + plan);
        WriteResults(path, rows);
        return SessionPathsOf(path.string());
    };
    const std::vector<SessionPaths> sessions{session("first.csv", "adjustment", {140, 144}),
                                             session("second.csv", "adjustment", {160, 164})};
    struct Case {
        bool pooled;
        std::vector<std::pair<std::string, double>> estimates; // figure name, PSE
    };
    const Case cases[] = {
        {false, {{"inward (first.csv)", 142}, {"inward (second.csv)", 162}}},
        {true, {{"inward", 152}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pooled ? "pooled" : "apart");
        RatingTally tally;
        if (c.pooled)
            tally.poolPlans();
        std::vector<std::string> warnings;
        TallyResultsFiles(sessions, tally, warnings);
        const Analysis analysis = Analyse(std::move(tally));
        std::vector<std::pair<std::string, double>> estimates;
        for (const MethodEstimate& estimate : analysis.methods.estimates) {
            ASSERT_TRUE(estimate.pse);
            estimates.emplace_back(MethodFigureName(analysis, estimate.condition), estimate.pse->value);
        }
        EXPECT_EQ(estimates, c.estimates);
        EXPECT_EQ(analysis.methods.groups.size(), c.estimates.size());
        // One figure to compare on, whichever plans measured it.
        ASSERT_EQ(analysis.methods.byFigure.size(), 1u);
        EXPECT_EQ(analysis.methods.byFigure.begin()->first.plan, AnyPlan);
    }
}

} // namespace
} // namespace mlstim
