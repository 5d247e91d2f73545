#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <tuple>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/results_fixture.h"

namespace fs = std::filesystem;

namespace mlstim {
namespace {

using testing::Rating;
using testing::TestFolder;
using testing::WriteResults;

struct CliResult {
    int status;
    std::string out; // standard output
    std::string err; // standard error
};

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs mlstim-analyze, in English unless asked otherwise.
CliResult Analyze(const std::vector<std::string>& arguments, bool english = true)
{
    // One file per process: ctest runs the tests side by side.
    const fs::path err = fs::temp_directory_path() / ("mlstim-analyze-cli." + std::to_string(::getpid()) + ".err");
    std::string command = Quote(MLSTIM_ANALYZE) + (english ? " --lang en" : "");
    for (const auto& argument : arguments)
        command += " " + Quote(argument);
    command += " 2>" + Quote(err.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    CliResult run{-1, {}, {}};
    std::array<char, 4096> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = Contents(err);
    fs::remove(err);
    return run;
}

TEST(AnalyzeCliTest, UsageErrorsExitWithTwo)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "no results file given"},
        {{"--bogus", "r.csv"}, "unknown option '--bogus'"},
        {{"r.csv", "--output-dir"}, "--output-dir needs a value"},
        {{"r.csv", "--output-dir", "a", "--output-dir", "b"}, "--output-dir given twice"},
        {{"r.csv", "--plots", "everyone"}, "--plots takes participants, not 'everyone'"},
        {{"r.csv", "--compare", "inward"}, "--compare needs two series"},
        {{"r.csv", "--compare", "a", "b", "--compare", "c", "d"}, "--compare given twice"},
        {{"r.csv", "--discard-reversals", "-1"}, "--discard-reversals takes a whole number 0 or more, not '-1'"},
        {{"r.csv", "--discard-reversals", "2x"}, "--discard-reversals takes a whole number 0 or more, not '2x'"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        const CliResult run = Analyze(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("mlstim-analyze: " + message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: mlstim-analyze"), std::string::npos) << run.err;
    }
    const CliResult japanese = Analyze({"--bogus", "r.csv"}, false);
    EXPECT_NE(japanese.err.find("不明なオプション '--bogus'"), std::string::npos) << japanese.err;
    EXPECT_NE(japanese.err.find("使い方: mlstim-analyze"), std::string::npos) << japanese.err;

    const CliResult help = Analyze({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--output-dir"), std::string::npos);
    EXPECT_NE(help.out.find("--plots participants"), std::string::npos);
    const CliResult version = Analyze({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mlstim-analyze ", 0), 0u) << version.out;
}

TEST(AnalyzeCliTest, BadInputExitsWithOneNamingFileAndLine)
{
    const auto folder = TestFolder("cli-bad");
    const fs::path good = folder / "good.csv", bad = folder / "bad.csv", empty = folder / "empty.csv";
    WriteResults(good, {Rating("P1", 1, "inward", {}, 4)});
    // The second row's rating is not on the scale.
    WriteResults(bad, {Rating("P1", 1, "inward", {}, 4)});
    {
        std::ofstream out(bad, std::ios::binary | std::ios::app);
        ResultRow broken = Rating("P1", 2, "inward", {}, 4);
        broken.rating = 9;
        out << FormatResultRow(broken);
    }
    std::ofstream(empty).close();
    struct Case {
        std::string file;
        std::string needle;
    };
    for (const Case& c : {Case{bad.string(), bad.string() + ": line 3"}, Case{(folder / "missing.csv").string(),
                                                                             (folder / "missing.csv").string()},
                          Case{empty.string(), empty.string()}}) {
        SCOPED_TRACE(c.file);
        const CliResult run = Analyze({good.string(), c.file, "--output-dir", (folder / "out").string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.needle), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "out" / "conditions.csv"));
    }
}

TEST(AnalyzeCliTest, WritesTableSummaryAndPlots)
{
    const auto folder = TestFolder("cli-good");
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    std::string torn = FormatResultRow(Rating("P1", 9, "inward", comp("150"), 1));
    torn.resize(20);
    WriteResults(folder / "P1.plan.csv",
                 {Rating("P1", 1, "inward", comp("140"), 3), Rating("P1", 2, "inward", comp("150"), 5),
                  Rating("P1", 3, "outward", comp("140"), 2), Rating("P1", 4, "outward", comp("150"), 3)},
                 torn);
    const CliResult run = Analyze({(folder / "P1.plan.csv").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("PSE 145.00 px"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the mean score does not cross 0 within 140...150"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("warning: " + (folder / "P1.plan.csv").string() + ": line 6"), std::string::npos)
        << run.err;

    // The default folder: analysis/ beside the results. Each summary file
    // with its own header: 4 conditions pooled (`all`) and for P1; 2 series
    // pooled and for P1, by three methods each; 6 boundaries; 1 session.
    const fs::path out = folder / "analysis";
    const struct {
        const char* name;
        const char* header;
        std::ptrdiff_t lines;
    } files[] = {
        {"conditions.csv", "participant,kind,main-length,", 1 + 8},
        {"series.csv", "participant,kind,varying,main-length,", 1 + 12},
        {"boundaries.csv", "boundary,below-score,above-score,value,origin,method,series\r\n", 1 + 6},
        {"sessions.csv", "file,participant,plan,ratings,withdrawn,trials,finished,", 1 + 1},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string text = Contents(out / file.name);
        EXPECT_EQ(text.rfind(std::string("\xEF\xBB\xBF") + file.header, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), file.lines) << text;
    }
    const std::string series = Contents(out / "series.csv");
    EXPECT_NE(series.find("\r\nall,inward,comp-length,150,"), std::string::npos) << series;
    EXPECT_NE(series.find(",interpolation,2,2,145,,,,,,,,-5,-3.333333333,,,\r\n"), std::string::npos) << series;
    EXPECT_FALSE(fs::exists(out / "summary.csv"));
    const QImage png(QString::fromStdString((out / "comp-length.png").string()));
    EXPECT_FALSE(png.isNull());
    EXPECT_TRUE(fs::exists(out / "comp-length.svg"));
}

// Each participant's plots are written only on request.
TEST(AnalyzeCliTest, ParticipantPlotsOnlyOnRequest)
{
    const auto folder = TestFolder("cli-plots");
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    for (const char* participant : {"P1", "P2"})
        WriteResults(folder / (std::string(participant) + ".plan.csv"),
                     {Rating(participant, 1, "inward", comp("140"), 3), Rating(participant, 2, "inward", comp("150"), 5)});
    for (const bool requested : {false, true}) {
        SCOPED_TRACE(requested);
        const fs::path out = folder / (requested ? "requested" : "default");
        std::vector<std::string> arguments{(folder / "P1.plan.csv").string(), (folder / "P2.plan.csv").string(),
                                           "--output-dir", out.string()};
        if (requested)
            arguments.insert(arguments.end(), {"--plots", "participants"});
        const CliResult run = Analyze(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(out / "comp-length.png"));
        EXPECT_EQ(fs::exists(out / "comp-length.P1.png"), requested);
        EXPECT_EQ(fs::exists(out / "comp-length.P2.svg"), requested);
    }
}

TEST(AnalyzeCliTest, AFileNamedTwiceIsCountedOnce)
{
    // The same file again, by another spelling and through a link: the
    // summary is the one file's, and each repeat is named in a warning.
    const auto folder = TestFolder("cli-twice");
    const fs::path file = folder / "r.csv";
    WriteResults(file, {Rating("P1", 1, "inward", {}, 4), Rating("P1", 2, "inward", {}, 2)});
    fs::create_symlink(file, folder / "link.csv");
    const CliResult once = Analyze({file.string(), "--output-dir", (folder / "once").string()});
    ASSERT_EQ(once.status, 0) << once.err;
    const std::vector<std::string> repeats{file.string(), (folder / "." / "r.csv").string(),
                                           (folder / "link.csv").string()};
    std::vector<std::string> arguments{file.string()};
    arguments.insert(arguments.end(), repeats.begin(), repeats.end());
    arguments.insert(arguments.end(), {"--output-dir", (folder / "again").string()});
    const CliResult again = Analyze(arguments);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Contents(folder / "again" / "conditions.csv"), Contents(folder / "once" / "conditions.csv"));
    for (const std::string& repeat : repeats)
        EXPECT_NE(again.err.find("note: " + repeat + ": the same session as " + file.string()), std::string::npos)
            << again.err;
}

TEST(AnalyzeCliTest, NothingToAnalyseIsNotAFailure)
{
    // A header only, and ratings all withdrawn: an honest table, a summary
    // without condition rows, no plots.
    const auto folder = TestFolder("cli-nothing");
    WriteResults(folder / "a.csv", {});
    WriteResults(folder / "b.csv", {Rating("P1", 1, "inward", {}, 2), Rating("P1", 1, "inward", {}, 2, true)});
    const CliResult run =
        Analyze({(folder / "a.csv").string(), (folder / "b.csv").string(), "--output-dir", (folder / "out").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("No ratings to analyse"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find((folder / "a.csv").string() + ": no ratings"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(folder / "out" / "conditions.csv"));
    EXPECT_FALSE(fs::exists(folder / "out" / "comp-length.png"));
}

TEST(AnalyzeCliTest, AnUnwritableOutputExitsWithThree)
{
    const auto folder = TestFolder("cli-unwritable");
    WriteResults(folder / "r.csv", {Rating("P1", 1, "inward", {}, 4)});
    std::ofstream(folder / "taken").close(); // a file where the folder should be
    const CliResult run = Analyze({(folder / "r.csv").string(), "--output-dir", (folder / "taken").string()});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find((folder / "taken").string()), std::string::npos) << run.err;
}

// The output folder holds exactly the run's outputs: an earlier run's files
// that this run does not write (a participant's plots, the former
// summary.csv) are removed, anything else stays; an output given back as an
// input (`analysis/*`) is skipped with a note, never read or overwritten
// while being read.
TEST(AnalyzeCliTest, TheOutputFolderHoldsExactlyThisRunsOutputs)
{
    const auto folder = TestFolder("cli-outputs");
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    for (const char* participant : {"P1", "P2"})
        WriteResults(folder / (std::string(participant) + ".plan.csv"),
                     {Rating(participant, 1, "inward", comp("140"), 3), Rating(participant, 2, "inward", comp("150"), 5)});
    const fs::path out = folder / "out";
    const std::vector<std::string> results{(folder / "P1.plan.csv").string(), (folder / "P2.plan.csv").string()};
    std::vector<std::string> arguments = results;
    arguments.insert(arguments.end(), {"--output-dir", out.string(), "--plots", "participants"});
    ASSERT_EQ(Analyze(arguments).status, 0);
    for (const char* name : {"comp-length.png", "comp-length.P1.png", "comp-length.P2.svg"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
    const std::string conditions = Contents(out / "conditions.csv");
    for (const auto& [name, text] : {std::pair{"summary.csv", "old"}, {"notes.txt", "mine"}, {"comp-length.mine.txt", "mine"}}) {
        std::ofstream(out / name) << text;
    }

    // Without --plots participants, the outputs themselves given as inputs.
    arguments = results;
    for (const char* name : {"conditions.csv", "summary.csv", "comp-length.P1.png"})
        arguments.push_back((out / name).string());
    arguments.insert(arguments.end(), {"--output-dir", out.string()});
    const CliResult run = Analyze(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("note: " + (out / "conditions.csv").string()), std::string::npos) << run.err;
    EXPECT_EQ(Contents(out / "conditions.csv"), conditions);
    for (const char* name : {"comp-length.P1.png", "comp-length.P2.svg", "summary.csv"})
        EXPECT_FALSE(fs::exists(out / name)) << name;
    for (const char* name : {"comp-length.png", "comp-length.svg", "notes.txt", "comp-length.mine.txt", "sessions.csv"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
}

// Japanese unless --lang en: the table and the messages.
TEST(AnalyzeCliTest, TheClassicMethodsGetTheirFilesPlotsAndSections)
{
    const auto folder = TestFolder("cli-methods");
    const fs::path results = folder / "P01.methods.csv";
    WriteResults(results, testing::MethodsSession("P01"));
    const fs::path out = folder / "out";
    const CliResult run = Analyze({results.string(), "--output-dir", out.string(), "--discard-reversals", "6"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("staircase: the PSE is the length where the psychometric function fitted to every "
                           "presentation of both tracks crosses 50 %, profile-likelihood interval (the mean of the "
                           "reversals after the first 6 of each track"),
              std::string::npos)
        << run.out;
    for (const char* name : {"methods.csv", "methods-group.csv", "methods-comparison.csv", "method-adjustment.png",
                             "method-limits.svg", "method-constant.png", "method-staircase.png"})
        EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
    const std::string methods = Contents(out / "methods.csv");
    EXPECT_NE(methods.find("P01,staircase,inward"), std::string::npos);
    const std::string report = Contents(out / "report.html");
    EXPECT_NE(report.find("<h2>staircase</h2>"), std::string::npos);
    EXPECT_NE(report.find("<figcaption>Staircase: the tracks and their reversals"), std::string::npos);

    // Each participant's method plots on request.
    ASSERT_EQ(Analyze({results.string(), "--output-dir", out.string(), "--plots", "participants"}).status, 0);
    EXPECT_TRUE(fs::is_regular_file(out / "method-staircase.P01.svg"));
    EXPECT_TRUE(fs::is_regular_file(out / "method-adjustment.png"));

    // A later run on ratings alone leaves none of the methods' outputs.
    const fs::path ratings = folder / "P02.plan.csv";
    WriteResults(ratings, {Rating("P02", 1, "inward", {}, 4)});
    ASSERT_EQ(Analyze({ratings.string(), "--output-dir", out.string()}).status, 0);
    EXPECT_FALSE(fs::exists(out / "methods.csv"));
    EXPECT_FALSE(fs::exists(out / "method-staircase.png"));
    EXPECT_FALSE(fs::exists(out / "method-staircase.P01.svg"));
}

TEST(AnalyzeCliTest, JapaneseByDefault)
{
    const auto folder = TestFolder("cli-japanese");
    WriteResults(folder / "r.csv", {Rating("P1", 1, "inward", {}, 4)});
    const CliResult run = Analyze({(folder / "r.csv").string(), "--output-dir", (folder / "out").string()}, false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("参加者 1 人"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("書き出したファイル"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("警告: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("participant"), std::string::npos) << run.out;
}

} // namespace
} // namespace mlstim

namespace mlstim {
namespace {

// A session's ratings of one kind: at each comparison length (shifted by
// `shift`) the counts of ratings 1..7, as rating rows from trial `trial` on.
void AddRatings(std::vector<ResultRow>& rows, const std::string& participant, const std::string& kind,
                const std::vector<std::pair<std::int32_t, std::array<int, 7>>>& counts, std::int32_t shift = 0)
{
    for (const auto& [length, byRating] : counts)
        for (std::size_t r = 0; r < 7; ++r)
            for (int k = 0; k < byRating[r]; ++k)
                rows.push_back(testing::Rating(participant, static_cast<std::int32_t>(rows.size() + 1), kind,
                                               {{"comp-length", std::to_string(length + shift)}},
                                               static_cast<std::int32_t>(r + 1)));
}

// Three sessions as a class would bring them: each participant's model PSE
// with its interval in series.csv (P1's outward ratings are the "typical"
// observer of tests/r/probit_fixtures.R, whose numbers R printed), the
// group's figures and the outward-inward comparison in group.csv, and
// report.html, one page naming nothing outside itself, in the language
// asked for.
TEST(AnalyzeCliTest, ThreeSessionsGiveTheModelTheGroupAndTheReport)
{
    const auto folder = TestFolder("cli-report");
    const std::vector<std::pair<std::int32_t, std::array<int, 7>>> typical{
        {110, {2, 1, 0, 0, 0, 0, 0}}, {120, {1, 2, 0, 0, 0, 0, 0}}, {130, {0, 2, 1, 0, 0, 0, 0}},
        {140, {0, 1, 2, 0, 0, 0, 0}}, {150, {0, 0, 2, 1, 0, 0, 0}}, {160, {0, 0, 1, 2, 0, 0, 0}},
        {170, {0, 0, 0, 2, 1, 0, 0}}, {180, {0, 0, 0, 0, 2, 1, 0}}, {190, {0, 0, 0, 0, 0, 2, 1}}};
    // Symmetric about 0: the model's PSE is the shift.
    const std::vector<std::pair<std::int32_t, std::array<int, 7>>> symmetric{
        {-40, {2, 1, 0, 0, 0, 0, 0}}, {-30, {1, 2, 0, 0, 0, 0, 0}}, {-20, {0, 2, 1, 0, 0, 0, 0}},
        {-10, {0, 1, 1, 1, 0, 0, 0}}, {0, {0, 0, 1, 1, 1, 0, 0}},   {10, {0, 0, 0, 1, 1, 1, 0}},
        {20, {0, 0, 0, 0, 1, 2, 0}},  {30, {0, 0, 0, 0, 0, 2, 1}},  {40, {0, 0, 0, 0, 0, 1, 2}}};
    std::vector<std::string> files;
    for (const auto& [participant, inward, outward] :
         {std::tuple{"P1", 140, 0}, std::tuple{"P2", 150, 170}, std::tuple{"P3", 145, 180}}) {
        std::vector<ResultRow> rows;
        AddRatings(rows, participant, "inward", symmetric, inward);
        if (outward == 0)
            AddRatings(rows, participant, "outward", typical);
        else
            AddRatings(rows, participant, "outward", symmetric, outward);
        const fs::path file = folder / (std::string(participant) + ".plan.csv");
        WriteResults(file, rows);
        testing::WriteSidecarFor(folder / (std::string(participant) + ".plan.json"), participant, true, 0.25,
                                 rows.size());
        files.push_back(file.string());
    }
    const fs::path out = folder / "analysis";
    std::vector<std::string> arguments = files;
    arguments.insert(arguments.end(), {"--output-dir", out.string()});
    const CliResult run = Analyze(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("model (cumulative probit): PSE 163.12 px, 95 % CI [158.14, 167.93]"), std::string::npos)
        << run.out;

    const std::string series = Contents(out / "series.csv");
    EXPECT_NE(series.find("\r\nP1,outward,comp-length,150,"), std::string::npos) << series;
    EXPECT_NE(series.find(",probit,9,27,163.1193593,158.1414929,167.9318744,0.1629721118,,3.353100781,47,"),
              std::string::npos)
        << series;

    // Inward PSEs 140, 150, 145; outward 163.12, 170, 180.
    const std::string group = Contents(out / "group.csv");
    EXPECT_NE(group.find("\r\none-sample,inward,,3,145,5,"), std::string::npos) << group;
    EXPECT_NE(group.find("\r\npaired,outward,inward,3,"), std::string::npos) << group;
    EXPECT_TRUE(fs::exists(out / "group.svg"));

    const std::string report = Contents(out / "report.html");
    for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("})
        EXPECT_EQ(report.find(outside), std::string::npos) << outside;
    EXPECT_NE(report.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(report.find("@media print"), std::string::npos);
    EXPECT_NE(report.find("<svg"), std::string::npos);
    EXPECT_NE(report.find("the outward figure was judged longer than the inward figure by 26.0 px, 95 % CI [6.4, 45.7], t(2) = 5.70, p = .029, dz = 3.29"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("viewing distance</td><td>57.0 cm"), std::string::npos);
    EXPECT_NE(report.find("pixel pitch</td><td>0.2500 mm"), std::string::npos);

    // Japanese by default; an earlier report is replaced.
    arguments.pop_back();
    arguments.push_back(out.string());
    const CliResult japanese = Analyze(arguments, false);
    ASSERT_EQ(japanese.status, 0) << japanese.err;
    const std::string ja = Contents(out / "report.html");
    EXPECT_NE(ja.find("<html lang=\"ja\">"), std::string::npos);
    EXPECT_NE(ja.find("outward の図形は inward の図形より 26.0 px 長く判断された（95 % CI [6.4, 45.7]、t(2) = 5.70、p = .029、dz = 3.29、対応のある t 検定、n = 3）"), std::string::npos) << ja;
    EXPECT_EQ(ja.find("judged longer"), std::string::npos);
}

} // namespace
} // namespace mlstim
