#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>

#include "experiment/analysis_files.h"

#include "experiment/analysis_report.h"
#include "experiment/results_analysis.h"
#include "experiment/results_reader.h"
#include "experiment/sidecar.h"
#include "tests/results_fixture.h"

namespace mlstim {
namespace {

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
    EXPECT_EQ(fifty.byParticipant.at("P1").second.n, 4);
    EXPECT_EQ(fifty.byParticipant.at("P2").second.n, 1);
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
    for (const char* participant : {"P1", "P2"}) {
        SessionRecord record;
        record.participant = participant;
        record.planFile = "plan.csv";
        record.planSha256 = std::string(64, '0');
        record.pixelPitchMm = 0.25;
        record.viewingDistanceCm = 57;
        record.startTime = "2026-12-15T06:00:00+09:00";
        WriteSidecar((folder / (std::string(participant) + ".plan.json")).string(), record);
    }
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
    EXPECT_NE(table.find("Never used: 大いに短い"), std::string::npos) << table;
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
    WriteSidecarFor(folder / "P1.plan.json", "P1", true);
    EXPECT_EQ(SessionPathsOf(table.string()).rows, journal.string());
    EXPECT_EQ(SessionPathsOf(journal.string()).sidecar, (folder / "P1.plan.json").string());
    const Analysis fromTable = AnalyseFiles({table.string()});
    EXPECT_EQ(fromTable.ratings, 2);
    EXPECT_EQ(fromTable.withdrawnRows, 1);
    ASSERT_EQ(fromTable.sessions.size(), 1u);
    EXPECT_EQ(fromTable.sessions[0].file, journal.string());

    const AnalysisInputs both = ChooseInputs({table.string(), journal.string()}, (folder / "analysis").string());
    EXPECT_EQ(both.files, std::vector<std::string>{table.string()});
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
    };
    for (const auto& [name, own] : cases)
        EXPECT_EQ(IsAnalysisOutputName(name), own) << name;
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
              std::vector<std::string>{"inward: PSE 150.0 px、錯視量 +0.0 px (+0.0 %)"});
}

} // namespace
} // namespace mlstim
