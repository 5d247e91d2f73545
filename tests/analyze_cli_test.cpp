#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <tuple>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "experiment/analysis/analysis.h"
#include "experiment/report/report_html.h"
#include "tests/jspsych_fixture.h"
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

// The shell's command that runs mlstim-analyze, in English unless asked
// otherwise.
std::string AnalyzeCommand(const std::vector<std::string>& arguments, bool english = true)
{
    std::string command = Quote(MLSTIM_ANALYZE) + (english ? " --lang en" : "");
    for (const auto& argument : arguments)
        command += " " + Quote(argument);
    return command;
}

// Runs a shell command, its standard error into a file of this process's
// own: ctest runs the tests side by side.
CliResult RunShell(const std::string& command)
{
    const fs::path err = fs::temp_directory_path() / ("mlstim-analyze-cli." + std::to_string(::getpid()) + ".err");
    FILE* pipe = ::popen((command + " 2>" + Quote(err.string())).c_str(), "r");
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

// Runs mlstim-analyze, in English unless asked otherwise.
CliResult Analyze(const std::vector<std::string>& arguments, bool english = true)
{
    return RunShell(AnalyzeCommand(arguments, english));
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

// A journal copied over another participant's is refused with its name
// and line, nothing written; with --skip-faulty it is left out, named, and
// counted nowhere, while the other session is analysed.
TEST(AnalyzeCliTest, AJournalOfAnotherSessionIsRefusedOrLeftOut)
{
    const auto folder = TestFolder("cli-check");
    std::vector<ResultRow> rows;
    for (std::int32_t trial = 1; trial <= 3; ++trial)
        rows.push_back(Rating("P02", trial, "inward", {}, 3 + trial));
    for (const char* participant : {"H01", "P02"}) {
        WriteResults(folder / (std::string(participant) + ".plan.journal.csv"), rows);
        testing::WriteSidecarFor(folder / (std::string(participant) + ".plan.json"), participant, true);
    }
    const fs::path copied = folder / "H01.plan.journal.csv", good = folder / "P02.plan.journal.csv";
    const fs::path out = folder / "out";
    const CliResult refused = Analyze({copied.string(), good.string(), "--output-dir", out.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(copied.string() + ": line 2: the participant is P02, not H01"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(out / "sessions.csv"));

    const CliResult skipped = Analyze({copied.string(), good.string(), "--skip-faulty", "--output-dir", out.string()});
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_NE(skipped.err.find("warning: " + copied.string() + ": line 2: the participant is P02, not H01"),
              std::string::npos)
        << skipped.err;
    EXPECT_NE(skipped.err.find("left out of the analysis"), std::string::npos) << skipped.err;
    const std::string sessions = Contents(out / "sessions.csv");
    EXPECT_EQ(sessions.find("H01"), std::string::npos) << sessions;
    EXPECT_NE(sessions.find(good.string() + ",P02,plan.csv,3,0,3,yes,"), std::string::npos) << sessions;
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

// A folder's listing gives every session's table, journal and sidecar:
// what is skipped or read once is told once for them all, not per file.
TEST(AnalyzeCliTest, AFoldersListingIsToldOnce)
{
    const auto folder = TestFolder("cli-listing");
    std::vector<std::string> listing;
    for (const std::string participant : {"P1", "P2", "P3"}) {
        const std::vector<ResultRow> rows{Rating(participant, 1, "inward", {}, 4),
                                          Rating(participant, 2, "inward", {}, 2)};
        const std::string stem = (folder / (participant + ".plan")).string();
        WriteResults(stem + ".csv", rows);
        WriteResults(stem + ".journal.csv", rows);
        testing::WriteSidecarFor(stem + ".json", participant, true, 0.25, rows.size());
        for (const char* ending : {".csv", ".journal.csv", ".json"})
            listing.push_back(stem + ending);
    }
    listing.insert(listing.end(), {"--output-dir", (folder / "analysis").string()});
    const CliResult run = Analyze(listing);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "mlstim-analyze: note: 3 sidecars (.json) are read with their results files, not on their "
                       "own: skipped\n"
                       "mlstim-analyze: note: 3 sessions were given by their table and their journal: each read "
                       "once, from its journal (sessions.csv lists the files read)\n");
    EXPECT_NE(run.out.find("3 files, 3 participants, 6 ratings"), std::string::npos) << run.out;

    // The folder itself reads the same files, passing over its analysis
    // folder and a hidden file.
    std::ofstream(folder / ".hidden.csv") << "not a results file";
    const CliResult whole = Analyze({folder.string(), "--output-dir", (folder / "analysis").string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, run.err);
    EXPECT_EQ(whole.out, run.out);
}

// Two plans of one participant share a stimulus: each plan's sessions make
// their own series, named with the plan, unless --pool-plans joins them,
// which the table and the report then say.
TEST(AnalyzeCliTest, PlansArePooledOnlyOnRequest)
{
    const auto folder = TestFolder("cli-plans");
    std::vector<std::string> files;
    for (const auto& [plan, cells] :
         {std::pair{std::string("comp-length.csv"), std::vector<std::pair<int, std::vector<int>>>{
                                                         {130, {1, 2, 2, 3}}, {150, {3, 4, 4, 5}}, {170, {4, 5, 6, 7}}}},
          std::pair{std::string("fin-angle.csv"),
                    std::vector<std::pair<int, std::vector<int>>>{{150, {6, 6, 7}}, {170, {7, 7, 6}}}}}) {
        std::vector<ResultRow> rows;
        for (const auto& [comp, ratings] : cells) {
            for (const int rating : ratings) {
                rows.push_back(Rating("P1", static_cast<std::int32_t>(rows.size() + 1), "outward",
                                      {{"comp-length", std::to_string(comp)}}, rating));
                rows.back().plan = plan;
            }
        }
        files.push_back((folder / ("P1." + plan)).string());
        WriteResults(files.back(), rows);
    }
    const std::string note = "Plans pooled: comp-length.csv, fin-angle.csv";
    const CliResult apart = Analyze({files[0], files[1], "--output-dir", (folder / "apart").string()});
    ASSERT_EQ(apart.status, 0) << apart.err;
    EXPECT_EQ(apart.out.find(note), std::string::npos) << apart.out;
    for (const char* name : {"outward (comp-length.csv)", "outward (fin-angle.csv)"}) {
        EXPECT_NE(apart.out.find(name), std::string::npos) << apart.out;
        EXPECT_NE(Contents(folder / "apart" / "report.html").find(name), std::string::npos);
    }
    const CliResult pooled =
        Analyze({files[0], files[1], "--pool-plans", "--output-dir", (folder / "pooled").string()});
    ASSERT_EQ(pooled.status, 0) << pooled.err;
    EXPECT_EQ(pooled.out.rfind(note + "\n", 0), 0u) << pooled.out;
    EXPECT_EQ(pooled.out.find("(comp-length.csv)"), std::string::npos) << pooled.out;
    EXPECT_NE(Contents(folder / "pooled" / "report.html").find("<p>" + note + "</p>"), std::string::npos);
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

// The plugin README's example: five rating trials of one participant in
// a shuffled order, saved by jsPsych as ratings.csv (or its JSON). The
// export is analysed to what the same rows give as a results file: the
// table, every output file and the plots, but for the name of the file read.
TEST(AnalyzeCliTest, TheReadmeExamplesExportIsAnalysedAsItsResultsFile)
{
    const auto folder = TestFolder("cli-jspsych");
    std::vector<ResultRow> rows;
    std::vector<testing::Trial> trials;
    const std::pair<const char*, std::int32_t> shown[] = {{"150", 5}, {"110", 7}, {"190", 1}, {"130", 6}, {"170", 3}};
    for (const auto& [length, rating] : shown) {
        ResultRow row = Rating("P01", static_cast<std::int32_t>(rows.size() + 1), "inward",
                               {{"main-length", "150"}, {"fin-length", "50"}, {"fin-angle", "30"}, {"comp-length", length}},
                               rating);
        row.plan = "classroom";
        row.seed = 0;
        rows.push_back(row);
        trials.push_back(testing::MlstimTrial(static_cast<int>(trials.size()), &rows.back()));
    }
    const fs::path results = folder / "P01.classroom.csv";
    WriteResults(results, rows);
    const CliResult expected = Analyze({results.string(), "--output-dir", (folder / "results").string()});
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_NE(expected.out.find("PSE"), std::string::npos) << expected.out;

    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    for (const char* name : {"ratings.csv", "ratings.json"}) {
        SCOPED_TRACE(name);
        const fs::path saved = folder / name, out = folder / (std::string(name) + ".analysis");
        std::ofstream(saved, std::ios::binary)
            << (saved.extension() == ".csv" ? testing::JsPsychCsv(trials) : testing::JsPsychJson(trials));
        const CliResult run = Analyze({saved.string(), "--output-dir", out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, replaced(replaced(expected.out, results.string(), saved.string()),
                                    (folder / "results").string(), out.string()));
        EXPECT_NE(run.err.find("warning: " + saved.string() + ": a jsPsych export has no sidecar"), std::string::npos)
            << run.err;
        std::size_t files = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder / "results")) {
            const std::string file = entry.path().filename().string();
            SCOPED_TRACE(file);
            EXPECT_EQ(Contents(out / file), replaced(Contents(entry.path()), results.string(), saved.string()));
            ++files;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), files);
    }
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
    for (const char* name : {"methods.csv", "methods-comparison.csv", "methods-direction.csv", "method-adjustment.png",
                             "method-limits.svg", "method-constant.png", "method-staircase.png", "overview.svg"})
        EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
    EXPECT_FALSE(fs::exists(out / "methods-group.csv"));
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

// A class of some size as the analysis leaves it: a session each, a model
// PSE in one series for nine in ten (the tenth left out), and the same
// figure by adjustment.
Analysis ClassOf(std::size_t participants)
{
    const std::size_t compLength = ParameterIndex(*FindParameter("comp-length"));
    Analysis analysis;
    SeriesResult pooled;
    pooled.series.parameter = compLength;
    for (const int length : {140, 150, 160}) {
        ConditionKey key;
        key.values[compLength] = length;
        pooled.series.conditions.push_back(key);
        analysis.conditions.push_back({key, {}, {}, std::nullopt, {}});
        pooled.points.push_back({static_cast<double>(length), (150.0 - length) / 10, 1});
        pooled.summaries.push_back({1, (150.0 - length) / 10, std::nullopt, std::nullopt});
    }
    pooled.pse = PseResult{};
    pooled.pse->mainLength = 150;
    analysis.series = {pooled};
    GroupSeries group;
    group.mainLength = 150;
    MethodGroup adjustment;
    adjustment.method = "adjustment";
    adjustment.mainLength = 150;
    for (std::size_t p = 0; p < participants; ++p) {
        char id[32];
        std::snprintf(id, sizeof id, "P%05zu", p + 1);
        analysis.participants.insert(id);
        SessionInfo session;
        session.file = std::string(id) + ".comp-length.csv";
        session.participants = {id};
        session.plan = "comp-length.csv";
        analysis.sessions.push_back(session);
        SeriesResult own = pooled;
        own.participant = id;
        analysis.participantSeries.push_back(own);
        const double pse = 140 + static_cast<double>(p % 17);
        if (p % 10 == 9) {
            group.leftOut.emplace_back(id, "no change of answer");
        } else {
            group.participants.push_back(id);
            group.pses.push_back(pse);
        }
        MethodEstimate estimate;
        estimate.method = "adjustment";
        estimate.participant = id;
        estimate.mainLength = 150;
        estimate.pse = IntervalEstimate{};
        estimate.pse->value = pse;
        analysis.methods.estimates.push_back(estimate);
        analysis.methods.byFigure[estimate.condition][id]["adjustment"] = *estimate.pse;
        adjustment.participants.push_back(id);
        adjustment.pses.push_back(pse);
    }
    group.pse = DescribeSample(group.pses);
    std::vector<double> illusions = group.pses;
    for (double& illusion : illusions)
        illusion -= 150;
    group.illusionPixels = DescribeSample(illusions);
    group.illusionPercent = DescribeSample(illusions);
    analysis.group = {group};
    adjustment.pse = DescribeSample(adjustment.pses);
    adjustment.illusionPixels = DescribeSample(illusions);
    adjustment.illusionPercent = DescribeSample(illusions);
    analysis.methods.groups = {adjustment};
    return analysis;
}

// report.html lists each participant of a class of a few hundred, and
// beyond that names the summary files that do: four times the class, the
// same report.
TEST(AnalyzeCliTest, TheReportDoesNotGrowWithTheClass)
{
    SetLanguage(Language::English);
    const std::string small = ReportHtml(ClassOf(20), {});
    const std::string large = ReportHtml(ClassOf(1000), {});
    const std::string larger = ReportHtml(ClassOf(4000), {});
    SetLanguage(Language::Japanese);
    for (const char* listed : {"<td>P00017.comp-length.csv</td>", "<td>P00017</td>", "Left out: P00010"}) {
        SCOPED_TRACE(listed);
        EXPECT_NE(small.find(listed), std::string::npos) << small;
        EXPECT_EQ(large.find(listed), std::string::npos);
    }
    for (const char* file : {"sessions.csv", "series.csv", "methods.csv", "methods-comparison.csv"}) {
        SCOPED_TRACE(file);
        EXPECT_NE(larger.find(std::string(" are in ") + file), std::string::npos) << larger;
        EXPECT_EQ(small.find(std::string(" are in ") + file), std::string::npos);
    }
    EXPECT_NEAR(static_cast<double>(larger.size()) / static_cast<double>(large.size()), 1.0, 0.02)
        << large.size() << " and " << larger.size() << " bytes";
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
    // The interval is the small-sample one (R's profile interval at 95 % is
    // [158.14, 167.93]; cumulative_probit_test ties the two together).
    EXPECT_NE(run.out.find("model (cumulative probit): PSE 163.12 px, 95 % CI [157.79, 168.27]"), std::string::npos)
        << run.out;

    const std::string series = Contents(out / "series.csv");
    EXPECT_NE(series.find("\r\nP1,outward,comp-length,150,"), std::string::npos) << series;
    EXPECT_NE(series.find(",probit,9,27,163.1193593,157.7911958,168.2655807,0.1629721118,,3.353100781,47,"),
              std::string::npos)
        << series;

    // Inward PSEs 140, 150, 145; outward 163.12, 170, 180.
    const std::string group = Contents(out / "group.csv");
    const std::size_t inward = group.find("\r\nrating,one-sample,inward,,inward,");
    ASSERT_NE(inward, std::string::npos) << group;
    EXPECT_LT(group.find(",3,145,5,", inward), group.find("\r\n", inward + 2)) << group;
    EXPECT_NE(group.find("\r\nrating,paired,outward,inward,"), std::string::npos) << group;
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
    EXPECT_NE(ja.find("外向図形は内向図形より 26.0 px 長く判断された（95 % CI [6.4, 45.7]、t(2) = 5.70、p = .029、dz = 3.29、対応のある t 検定、n = 3）"), std::string::npos) << ja;
    EXPECT_EQ(ja.find("judged longer"), std::string::npos);
}

} // namespace
} // namespace mlstim

namespace mlstim {
namespace {

// What a folder holds, every entry below it by its path inside: a file's
// bytes, "folder", or a link's target.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> held;
    if (!fs::exists(folder))
        return held;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            held[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            held[name] = "folder";
        else
            held[name] = Contents(entry.path());
    }
    return held;
}

// The hidden folders ".NAME.XXXXXXXX" of runs into NAME left in a folder.
std::vector<std::string> HiddenCopies(const fs::path& folder, const std::string& name)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("." + name + "."))
            found.push_back(entry.path().filename().string());
    return found;
}

// Two sessions along comp-length, so that a run writes plots; each run below
// analyses P1 alone with each participant's plots, or both without them, so
// that the two runs' outputs differ in their names and their bytes.
struct TwoRuns {
    std::vector<std::string> first;  // P1, --plots participants
    std::vector<std::string> second; // P1 and P2
};

TwoRuns TwoSessions(const fs::path& folder, const fs::path& out)
{
    const auto comp = [](const char* length) { return std::map<std::string, std::string>{{"comp-length", length}}; };
    for (const char* participant : {"P1", "P2"})
        WriteResults(folder / (std::string(participant) + ".plan.csv"),
                     {Rating(participant, 1, "inward", comp("140"), 3), Rating(participant, 2, "inward", comp("150"), 5),
                      Rating(participant, 3, "inward", comp("160"), 6)});
    const std::string p1 = (folder / "P1.plan.csv").string(), p2 = (folder / "P2.plan.csv").string();
    return {{p1, "--output-dir", out.string(), "--plots", "participants"}, {p1, p2, "--output-dir", out.string()}};
}

// The same run into another folder.
std::vector<std::string> Into(std::vector<std::string> arguments, const fs::path& out)
{
    *(std::find(arguments.begin(), arguments.end(), "--output-dir") + 1) = out.string();
    return arguments;
}

// A run that fails part-way leaves the folder exactly as the last run left
// it, or absent, and no hidden folder behind: a file-size limit stops its
// writes as a full disk would, and a folder of the user's at an output's
// name stops it before the first file is put in place.
TEST(AnalyzeCliTest, AFailedRunLeavesTheFolderAsItWas)
{
    const auto folder = TestFolder("cli-failed");
    const fs::path out = folder / "out";
    const TwoRuns runs = TwoSessions(folder, out);
    const struct {
        const char* name;
        bool earlierRun;
        bool usersFile;
        bool folderAtReport;
        bool limited;
    } cases[] = {
        {"no folder yet, a full disk", false, false, false, true},
        {"an earlier run's outputs, a full disk", true, false, false, true},
        {"an earlier run's outputs and a file of the user's, a full disk", true, true, false, true},
        {"a folder of the user's named report.html", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        if (c.earlierRun) {
            ASSERT_EQ(Analyze(runs.first).status, 0);
        }
        if (c.usersFile)
            std::ofstream(out / "notes.txt") << "mine";
        if (c.folderAtReport) {
            fs::remove(out / "report.html");
            fs::create_directory(out / "report.html");
            std::ofstream(out / "report.html" / "draft.txt") << "mine";
        }
        const auto before = Snapshot(out);
        // 16 blocks of 512 bytes: the summary files fit, a plot does not.
        const CliResult run = RunShell((c.limited ? "ulimit -f 16 && " : "") + AnalyzeCommand(runs.second));
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find("mlstim-analyze: " + out.string() + "/"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("/.out."), std::string::npos) << run.err;
        EXPECT_EQ(Snapshot(out), before);
        EXPECT_EQ(fs::exists(out), c.earlierRun);
        EXPECT_EQ(HiddenCopies(folder, "out"), std::vector<std::string>{});
        if (fs::exists(out)) {
            EXPECT_EQ(HiddenCopies(out, "out"), std::vector<std::string>{});
        }
    }
}

// After a run the folder holds exactly its outputs and whatever of the
// user's was there (a file, a folder, the folder itself reached through the
// user's link); nothing of the earlier run's, and no hidden folder.
TEST(AnalyzeCliTest, ARunKeepsWhatIsTheUsers)
{
    const auto folder = TestFolder("cli-users");
    const fs::path out = folder / "out";
    const TwoRuns runs = TwoSessions(folder, out);
    ASSERT_EQ(Analyze(Into(runs.second, folder / "alone")).status, 0);
    const auto alone = Snapshot(folder / "alone");
    ASSERT_TRUE(alone.contains("report.html"));
    ASSERT_FALSE(alone.contains("comp-length.P1.png"));

    const struct {
        const char* name;
        bool earlierRun;
        std::map<std::string, std::string> users; // folder or file, as Snapshot gives them
        bool throughLink;
    } cases[] = {
        {"an empty folder", false, {}, false},
        {"an earlier run's outputs", true, {}, false},
        {"a file of the user's", true, {{"notes.txt", "mine"}, {"comp-length.mine.txt", "mine"}}, false},
        {"a folder of the user's", true, {{"raw", "folder"}, {"raw/report.html", "mine"}}, false},
        {"the user's link to the folder", true, {{"notes.txt", "mine"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::remove_all(folder / "elsewhere");
        const fs::path real = c.throughLink ? folder / "elsewhere" : out;
        fs::create_directory(real);
        if (c.throughLink)
            fs::create_directory_symlink(real, out);
        if (c.earlierRun) {
            ASSERT_EQ(Analyze(runs.first).status, 0);
        }
        for (const auto& [name, held] : c.users) {
            if (held == "folder")
                fs::create_directory(real / name);
            else
                std::ofstream(real / name) << held;
        }
        struct stat before {};
        ASSERT_EQ(::stat(out.c_str(), &before), 0);
        const CliResult run = Analyze(runs.second);
        ASSERT_EQ(run.status, 0) << run.err;
        // A folder holding anything of the user's stays the same folder, so
        // nothing of theirs is ever moved, not even for a moment.
        struct stat after {};
        ASSERT_EQ(::stat(out.c_str(), &after), 0);
        if (!c.users.empty()) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        auto expected = alone;
        expected.insert(c.users.begin(), c.users.end());
        EXPECT_EQ(Snapshot(out), expected);
        EXPECT_EQ(fs::is_symlink(out), c.throughLink);
        EXPECT_EQ(HiddenCopies(folder, "out"), std::vector<std::string>{});
        EXPECT_EQ(HiddenCopies(real, "out"), std::vector<std::string>{});
    }
}

// Two runs into one folder at once end with one run's outputs, whole, and
// nothing else: from no folder, over an earlier run's outputs, and beside a
// file of the user's.
TEST(AnalyzeCliTest, TwoRunsAtOnceLeaveOneRunsOutputs)
{
    const auto folder = TestFolder("cli-together");
    const fs::path out = folder / "out";
    const TwoRuns runs = TwoSessions(folder, out);
    ASSERT_EQ(Analyze(Into(runs.first, folder / "first")).status, 0);
    ASSERT_EQ(Analyze(Into(runs.second, folder / "second")).status, 0);
    const auto first = Snapshot(folder / "first"), second = Snapshot(folder / "second");
    ASSERT_NE(first, second);

    const struct {
        const char* name;
        bool earlierRun;
        bool usersFile;
    } cases[] = {
        {"no folder yet", false, false},
        {"an earlier run's outputs", true, false},
        {"a file of the user's", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        if (c.earlierRun) {
            ASSERT_EQ(Analyze(runs.second).status, 0);
        }
        if (c.usersFile)
            std::ofstream(out / "notes.txt") << "mine";
        const CliResult both = RunShell("{ " + AnalyzeCommand(runs.first) + " >/dev/null 2>&1 & a=$!; " +
                                        AnalyzeCommand(runs.second) + " >/dev/null 2>&1 & b=$!; " +
                                        "wait $a; echo $?; wait $b; echo $?; }");
        EXPECT_EQ(both.out, "0\n0\n") << both.err;
        auto held = Snapshot(out);
        if (c.usersFile) {
            EXPECT_EQ(held["notes.txt"], "mine");
            held.erase("notes.txt");
        }
        EXPECT_TRUE(held == first || held == second) << held.size() << " entries";
        EXPECT_EQ(HiddenCopies(folder, "out"), std::vector<std::string>{});
    }
}

// A run finding another one writing into the folder says so and waits: the
// folder is untouched until the other ends.
TEST(AnalyzeCliTest, ASecondRunWaitsForTheFirst)
{
    const auto folder = TestFolder("cli-waits");
    const fs::path out = folder / "out";
    const TwoRuns runs = TwoSessions(folder, out);
    // The lock a run holds, taken here in its place.
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const fs::path err = folder / "run.err";
    FILE* pipe = ::popen((AnalyzeCommand(runs.second) + " >/dev/null 2>" + Quote(err.string())).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const std::string waiting = "mlstim-analyze: another analysis is writing into " + out.string() +
                                "; waiting for it to finish\n";
    // Bounded, so that a run that never says it waits fails the test rather
    // than hanging it.
    bool said = false;
    for (int tries = 0; tries < 1200 && !said; ++tries) {
        said = Contents(err).find(waiting) != std::string::npos;
        if (!said)
            ::usleep(100'000);
    }
    EXPECT_TRUE(said) << Contents(err);
    EXPECT_FALSE(fs::exists(out));
    ::close(held);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Contents(err);
    EXPECT_TRUE(fs::is_regular_file(out / "report.html"));
}

// A hidden folder that a killed run left (the user's, holding only outputs
// and the writer's temporary files) goes with the next run; one holding
// anything else stays as it is.
TEST(AnalyzeCliTest, AKilledRunsHiddenFolderIsRemovedByTheNext)
{
    const auto folder = TestFolder("cli-killed");
    const fs::path out = folder / "out";
    const TwoRuns runs = TwoSessions(folder, out);
    const struct {
        const char* name;
        std::vector<std::string> files;
        bool removed;
    } cases[] = {
        {".out.Ab12Cd34", {"report.html", ".conditions.csv.Zz12Yy34"}, true},
        {".out.Ef56Gh78", {"report.html", "notes.txt"}, false},
        {".out.mine", {"report.html"}, false},
    };
    for (const auto& c : cases) {
        fs::create_directory(folder / c.name);
        for (const std::string& file : c.files)
            std::ofstream(folder / c.name / file) << "left";
    }
    ASSERT_EQ(Analyze(runs.second).status, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(Snapshot(folder / c.name).size(), c.files.size());
        }
    }
}

} // namespace
} // namespace mlstim

namespace mlstim {
namespace {

// A class of three: each participant rated the inward figure along
// comp-length (symmetric ratings about their own PSE, 140, 150 and 145 px)
// and set its comparison by adjustment (155, 160 and 165 px on average).
// P2's ratings name a plan whose name is markup.
std::vector<std::string> ThreeStudents(const fs::path& folder)
{
    const std::vector<std::pair<std::int32_t, std::array<int, 7>>> symmetric{
        {-40, {2, 1, 0, 0, 0, 0, 0}}, {-30, {1, 2, 0, 0, 0, 0, 0}}, {-20, {0, 2, 1, 0, 0, 0, 0}},
        {-10, {0, 1, 1, 1, 0, 0, 0}}, {0, {0, 0, 1, 1, 1, 0, 0}},   {10, {0, 0, 0, 1, 1, 1, 0}},
        {20, {0, 0, 0, 0, 1, 2, 0}},  {30, {0, 0, 0, 0, 0, 2, 1}},  {40, {0, 0, 0, 0, 0, 1, 2}}};
    std::vector<std::string> files;
    for (const auto& [participant, pse, setting] :
         {std::tuple{"P1", 140, 155}, std::tuple{"P2", 150, 160}, std::tuple{"P3", 145, 165}}) {
        std::vector<ResultRow> ratings;
        AddRatings(ratings, participant, "inward", symmetric, pse);
        for (ResultRow& row : ratings)
            row.plan = "<b>plan</b>&.csv";
        const fs::path rated = folder / (std::string(participant) + ".plan.csv");
        WriteResults(rated, ratings);
        std::vector<ResultRow> settings;
        for (std::int32_t i = 0; i < 4; ++i)
            settings.push_back(testing::Presented(participant, i + 1, "adjustment", 1, i + 1,
                                                  i % 2 == 0 ? "descending" : "ascending",
                                                  setting + std::array{1, -1, 0, 0}[i], "accepted"));
        const fs::path adjusted = folder / (std::string(participant) + ".methods.csv");
        WriteResults(adjusted, settings);
        files.insert(files.end(), {rated.string(), adjusted.string()});
    }
    return files;
}

// Each student's page names their own PSEs by both methods and no one
// else's, sets the class's means beside their illusion, escapes what the
// files said, and names nothing outside itself; without --handouts no
// folder is written, and a later run's pages replace the earlier ones.
TEST(AnalyzeCliTest, HandoutsGiveEachStudentTheirOwnPage)
{
    const auto folder = TestFolder("cli-handouts");
    const fs::path out = folder / "analysis";
    std::vector<std::string> arguments = ThreeStudents(folder);
    arguments.insert(arguments.end(), {"--output-dir", out.string()});
    const CliResult plain = Analyze(arguments);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(fs::exists(out / "handout.P1.html"));

    arguments.push_back("--handouts");
    const CliResult run = Analyze(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find((out / "handout.*.html").string()), std::string::npos) << run.out;
    const struct {
        const char* participant;
        const char* rating;
        const char* adjustment;
    } students[] = {{"P1", "140.00", "155.00"}, {"P2", "150.00", "160.00"}, {"P3", "145.00", "165.00"}};
    for (const auto& student : students) {
        SCOPED_TRACE(student.participant);
        const std::string page = Contents(out / ("handout." + std::string(student.participant) + ".html"));
        EXPECT_NE(page.find("<title>The Müller-Lyer illusion: " + std::string(student.participant) + "'s results"),
                  std::string::npos);
        EXPECT_NE(page.find("<td>inward</td><td>rating</td><td>" + std::string(student.rating) + "</td>"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("<td>inward</td><td>adjustment</td><td>" + std::string(student.adjustment) + "</td>"),
                  std::string::npos);
        for (const auto& other : students) {
            if (&other == &student)
                continue;
            EXPECT_EQ(page.find("<td>" + std::string(other.rating) + "</td>"), std::string::npos) << other.participant;
            EXPECT_EQ(page.find("<td>" + std::string(other.adjustment) + "</td>"), std::string::npos)
                << other.participant;
        }
        EXPECT_NE(page.find("class mean -5.0 px [-17.4, 7.4], n = 3"), std::string::npos) << page;
        EXPECT_NE(page.find("class mean +10.0 px [-2.4, 22.4], n = 3"), std::string::npos) << page;
        EXPECT_NE(page.find("@media print"), std::string::npos);
        EXPECT_NE(page.find("<svg"), std::string::npos);
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("})
            EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(Contents(out / "handout.P1.html").find("your illusion -10.0 px"), std::string::npos);
    EXPECT_NE(Contents(out / "handout.P2.html").find("&lt;b&gt;plan&lt;/b&gt;&amp;.csv"), std::string::npos);

    // A run on P1 alone, in Japanese, replaces the pages whole; one without
    // --handouts leaves none.
    const CliResult again = Analyze({arguments[0], arguments[1], "--output-dir", out.string(), "--handouts"}, false);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(out / "handout.P2.html"));
    const std::string ja = Contents(out / "handout.P1.html");
    EXPECT_NE(ja.find("<html lang=\"ja\">"), std::string::npos);
    EXPECT_NE(ja.find("<td>内向図形</td><td>評定法</td><td>140.00</td>"), std::string::npos) << ja;
    EXPECT_NE(ja.find("<li>内向図形、評定法: あなたの錯視量 -10.0 px、クラスの値なし（"), std::string::npos) << ja;
    EXPECT_NE(ja.find("、n = 1</li>"), std::string::npos) << ja;
    ASSERT_EQ(Analyze({arguments[0], arguments[1], "--output-dir", out.string()}).status, 0);
    EXPECT_FALSE(fs::exists(out / "handout.P1.html"));
}

// A link another user planted at a page's name is never written through:
// the file it points at keeps what it held.
TEST(AnalyzeCliTest, HandoutsNeverWriteThroughALinkAnotherUserPlanted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's link";
    const auto folder = TestFolder("cli-handouts-link");
    const fs::path out = folder / "analysis";
    const fs::path victim = folder / "victim";
    fs::create_directories(out);
    fs::create_directory(victim);
    std::ofstream(victim / "P1.html") << "precious";
    fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool planted = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                             ::symlink((victim / "P1.html").c_str(), (out / "handout.P1.html").c_str()) == 0;
        ::_exit(planted ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> arguments = ThreeStudents(folder);
    arguments.insert(arguments.end(), {"--output-dir", out.string(), "--handouts"});
    const CliResult run = Analyze(arguments);
    EXPECT_EQ(Snapshot(victim), (std::map<std::string, std::string>{{"P1.html", "precious"}})) << run.err;
    if (run.status == 0) {
        EXPECT_FALSE(fs::is_symlink(out / "handout.P1.html"));
    }
}

} // namespace
} // namespace mlstim
