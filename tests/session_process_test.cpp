// mlstim-session as a user runs it: its exit statuses, and real sessions in
// child processes on Qt's offscreen platform, driven by keys typed on their
// standard input (MLSTIM_SESSION_KEYS=-): one killed part-way and resumed,
// one whose journal hits a file-size limit, one whose journal lost a row by
// hand, and one without a display.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "experiment/run/run_keys.h"
#include "experiment/run/trial_run.h"
#include "experiment_files.h"

namespace {

extern "C" char** environ;

// A running mlstim-session with its standard input a pipe and its
// standard error a file.
class Session {
public:
    Session(const std::vector<std::string>& arguments, const std::string& errorPath,
            std::optional<rlim_t> fileSizeLimit = {}, const std::string& platform = "offscreen")
        : m_errorPath(errorPath)
    {
        std::vector<std::string> strings{MLSTIM_SESSION};
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment{"MLSTIM_SESSION_KEYS=-", "QT_QPA_PLATFORM=" + platform};
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view name(*variable);
            // Another platform than offscreen is tried without a display.
            if (!name.starts_with("MLSTIM_SESSION_KEYS=") && !name.starts_with("QT_QPA_PLATFORM=")
                && (platform == "offscreen" || (!name.starts_with("DISPLAY=") && !name.starts_with("WAYLAND_DISPLAY="))))
                environment.emplace_back(*variable);
        }
        std::vector<char*> envp;
        for (std::string& s : environment)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            std::abort();
        const int error = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(error, STDERR_FILENO);
            ::dup2(error, STDOUT_FILENO);
            if (fileSizeLimit) {
                // Only the soft limit: the test raises it again from outside.
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = *fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(error);
        m_input = input[1];
    }

    ~Session()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_input);
    }

    pid_t pid() const { return m_pid; }

    void type(const std::string& words)
    {
        const std::string line = words + "\n";
        ASSERT_EQ(::write(m_input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    void killHard()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    // The exit status, or -1 when the program did not end within the time.
    int wait(std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string errors() const { return ReadBytes(m_errorPath); }

private:
    std::string m_errorPath;
    pid_t m_pid = -1;
    int m_input = -1;
};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(120))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct ReadBack {
    std::vector<mlstim::ResultRow> rows;
    bool torn = false;
};

ReadBack ReadRows(const std::string& path)
{
    ReadBack read;
    if (!std::filesystem::exists(path))
        return read;
    const mlstim::ResultsSummary summary
        = mlstim::ReadResults(path, [&](const mlstim::ResultRow& row, std::int64_t) { read.rows.push_back(row); });
    read.torn = summary.tornTail.has_value();
    return read;
}

std::size_t RowCount(const std::string& path)
{
    try {
        return ReadRows(path).rows.size();
    } catch (const mlstim::ResultsError&) {
        return 0; // the header is still being written
    }
}

// Each trial 1..count rated exactly once, with the rating its number gives.
void ExpectEveryTrialOnce(const std::vector<mlstim::ResultRow>& rows, int count, int (*ratingOf)(int trial))
{
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
    for (int trial = 1; trial <= count; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const mlstim::ResultRow& row = rows[static_cast<std::size_t>(trial - 1)];
        EXPECT_EQ(row.trial, trial);
        EXPECT_EQ(row.rating, ratingOf(trial));
        EXPECT_FALSE(row.withdrawn);
    }
}

std::string Keys(int fromTrial, int toTrial, int (*ratingOf)(int trial))
{
    std::string keys;
    for (int trial = fromTrial; trial <= toTrial; ++trial)
        keys += std::to_string(ratingOf(trial)) + " ";
    return keys;
}

int RatingOfTrial(int trial)
{
    return (trial - 1) % 7 + 1;
}

} // namespace

TEST(SessionProgram, ExitStatuses)
{
    TemporaryFolder folder;
    WriteBytes(folder.path("plan.csv"), "kind,comp-length\ninward,140\n");
    WriteBytes(folder.path("bad.csv"), "kind,comp-length\ninward,140\noutward,14O\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const std::string plan = folder.path("plan.csv");
    const Case cases[] = {
        {{"--help"}, 0, "--comparison-side right|left|alternate|random"},
        {{"--help"}, 0, "The journal PARTICIPANT.PLAN.journal.csv"},
        {{"--help"}, 0, "surface-gap"},
        {{"--version"}, 0, "mlstim-session "},
        {{plan}, 2, "--participant is missing"},
        {{"--participant", "P01"}, 2, "the plan file is missing"},
        {{plan, "--participant", "../P01"}, 2, "may hold only letters"},
        {{plan, "--participant", "P01", "--iti", "-5"}, 2, "--iti takes milliseconds"},
        {{plan, "--participant", "P01", "--order", "shuffled"}, 2, "--order takes blocked, fixed or random"},
        {{plan, "--participant", "P01", "--comparison-side", "up"}, 2, "--comparison-side takes"},
        {{plan, "--participant", "P01", "--seed", "12x"}, 2, "--seed takes"},
        {{plan, "--participant", "P01", "--viewing-distance", "0"}, 2, "--viewing-distance takes a positive"},
        {{plan, "--participant", "P01", "--pixel-pitch"}, 2, "--pixel-pitch needs a value"},
        {{plan, "--participant", "P01", "--full"}, 2, "unknown option '--full'"},
        {{plan, "--participant", "P01", "--lang", "fr"}, 2, "--lang takes ja or en, not 'fr'"},
        {{plan, plan, "--participant", "P01"}, 2, "one plan file only"},
        {{folder.path("bad.csv"), "--participant", "P01"}, 1, "bad.csv: line 3, column 'comp-length'"},
        {{folder.path("none.csv"), "--participant", "P01"}, 1, "none.csv"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> english{"--lang", "en"};
        english.insert(english.end(), c.arguments.begin(), c.arguments.end());
        Session session(english, folder.path("errors.txt"));
        EXPECT_EQ(session.wait(), c.status);
        EXPECT_NE(session.errors().find(c.message), std::string::npos) << session.errors();
    }
    // Japanese unless asked otherwise.
    Session japanese({plan, "--participant", "P01", "--full"}, folder.path("errors.txt"));
    EXPECT_EQ(japanese.wait(), 2);
    EXPECT_NE(japanese.errors().find("不明なオプション '--full'"), std::string::npos) << japanese.errors();
    // A plan or command line that is refused writes nothing.
    EXPECT_FALSE(std::filesystem::exists(folder.path("results")));
}

// The help lists every method's keys, in both languages, from the table
// that the session's key handling is held against
// (experiment_method_run_test.cpp): each use on its method's lines, with
// its keys as shown.
TEST(SessionProgram, HelpListsEveryMethodsKeys)
{
    TemporaryFolder folder;
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "ja");
        Session session({"--lang", english ? "en" : "ja", "--help"}, folder.path("help.txt"));
        ASSERT_EQ(session.wait(), 0);
        const std::string help = session.errors();
        for (const mlstim::MethodKeyUse& use : mlstim::MethodKeyUses) {
            const std::string method = "\n  " + std::string(mlstim::MethodName(use.method)) + " ";
            const std::size_t block = help.find(method);
            ASSERT_NE(block, std::string::npos) << method << " in:\n" << help;
            const std::string words(english ? use.english : use.japanese);
            const std::size_t at = help.find(words, block);
            ASSERT_NE(at, std::string::npos) << words << " in:\n" << help;
            const std::string line = help.substr(help.rfind('\n', at) + 1, at - help.rfind('\n', at) - 1);
            for (const std::string_view name : use.names) {
                if (!name.empty()) {
                    EXPECT_NE(line.find(mlstim::ShownKeyName(name)), std::string::npos) << name << " in " << line;
                }
            }
            EXPECT_EQ(line.find("Shift") != std::string::npos, use.shift) << line;
        }
    }
}

// Without a display the session cannot start: it says so and exits with 1,
// as for any session that cannot start, instead of aborting; nothing is
// written.
TEST(SessionProgram, NoDisplayIsExitStatusOne)
{
    TemporaryFolder folder;
    WriteBytes(folder.path("plan.csv"), "kind,comp-length\ninward,140\n");
    for (const char* platform : {"xcb", "no-such-platform"}) {
        SCOPED_TRACE(platform);
        Session session({folder.path("plan.csv"), "--participant", "P01"}, folder.path("errors.txt"), {}, platform);
        EXPECT_EQ(session.wait(), 1) << session.errors();
        EXPECT_NE(session.errors().find("mlstim-session: 画面を開けない"), std::string::npos) << session.errors();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path("results")));
}

// Killed with SIGKILL after three ratings, and a torn line left as a crash
// in the middle of a write would leave it: the three rows are intact, and
// the session started again continues at trial 4 of the recorded sequence.
TEST(SessionProgram, KilledPartWayResumesAtNextTrial)
{
    TemporaryFolder folder;
    const std::string plan = folder.path("plan.csv");
    WriteBytes(plan, "kind,comp-length,repeats\ninward,140,3\noutward,160,3\n");
    const std::string results = folder.path("results/P07.plan.journal.csv");

    std::vector<mlstim::SidecarTrial> sequence;
    std::string written;
    {
        Session first({plan, "--participant", "P07", "--iti", "0", "--seed", "5", "--windowed"},
                      folder.path("first.txt"));
        first.type("space " + Keys(1, 3, RatingOfTrial));
        ASSERT_TRUE(WaitUntil([&] { return RowCount(results) == 3; })) << first.errors();
        first.killHard();
        written = ReadBytes(results);
        const ReadBack read = ReadRows(results);
        EXPECT_FALSE(read.torn);
        ExpectEveryTrialOnce(read.rows, 3, RatingOfTrial);
        sequence = mlstim::ReadSidecar(folder.path("results/P07.plan.json")).trials;
    }
    WriteBytes(results, "P07,plan.csv,5,4,2,3,,outw", std::ios::app);

    // Another seed asked for: the recorded one rules a resumed session.
    Session second({plan, "--participant", "P07", "--iti", "0", "--seed", "6", "--windowed"},
                   folder.path("second.txt"));
    second.type("space " + Keys(4, 6, RatingOfTrial));
    ASSERT_TRUE(WaitUntil([&] { return RowCount(results) == 6; })) << second.errors();
    second.type("enter");
    EXPECT_EQ(second.wait(), 0) << second.errors();
    EXPECT_NE(second.errors().find("全 6 試行の 4 試行目から"), std::string::npos) << second.errors();
    EXPECT_NE(second.errors().find("書きかけ"), std::string::npos) << second.errors();
    // Another seed was given: the session says it does not use it.
    EXPECT_NE(second.errors().find("記録にある --seed 5 で再開します（指定された 6 は使いません）"), std::string::npos)
        << second.errors();

    EXPECT_EQ(ReadBytes(results).substr(0, written.size()), written);
    const ReadBack read = ReadRows(results);
    EXPECT_FALSE(read.torn);
    ExpectEveryTrialOnce(read.rows, 6, RatingOfTrial);
    ExpectEveryTrialOnce(ReadRows(folder.path("results/P07.plan.csv")).rows, 6, RatingOfTrial);
    const mlstim::SessionRecord record = mlstim::ReadSidecar(folder.path("results/P07.plan.json"));
    EXPECT_TRUE(record.finished);
    EXPECT_EQ(record.seed, 5u);
    EXPECT_EQ(record.trials, sequence);
    for (const mlstim::ResultRow& row : read.rows) {
        SCOPED_TRACE("trial " + std::to_string(row.trial));
        EXPECT_EQ(row.planLine, sequence.at(static_cast<std::size_t>(row.trial - 1)).planLine);
    }

    // Finished, the session is refused, and its files stay as they are.
    const std::string finished = ReadBytes(results);
    Session third({plan, "--participant", "P07", "--windowed"}, folder.path("third.txt"));
    EXPECT_EQ(third.wait(), 1);
    EXPECT_NE(third.errors().find("は終了しています"), std::string::npos) << third.errors();
    EXPECT_EQ(ReadBytes(results), finished);
}

// A staircase killed part way: started again, it goes on at its next
// presentation, and the journal holds one unbroken series of presentations
// that the plan's run state replays to its end.
TEST(SessionProgram, AStaircaseKilledPartWayGoesOnWhereItStopped)
{
    TemporaryFolder folder;
    const std::string plan = folder.path("stair.csv");
    WriteBytes(plan, "method,main-length,start-offset,step,min-step,reversals,max-trials\n"
                     "staircase,150,20,8,1,3,8\n");
    const std::string journal = folder.path("results/P08.stair.journal.csv");
    std::string written;
    {
        Session first({plan, "--participant", "P08", "--iti", "0", "--windowed"}, folder.path("first.txt"));
        first.type("space right left right");
        ASSERT_TRUE(WaitUntil([&] { return RowCount(journal) == 3; })) << first.errors();
        first.killHard();
        written = ReadBytes(journal);
    }
    Session second({plan, "--participant", "P08", "--iti", "0", "--windowed"}, folder.path("second.txt"));
    std::string keys = "space";
    for (int key = 0; key < 16; ++key)
        keys += key % 3 == 0 ? " left" : " right";
    second.type(keys + " enter");
    EXPECT_EQ(second.wait(), 0) << second.errors();
    EXPECT_EQ(ReadBytes(journal).substr(0, written.size()), written);

    const ReadBack read = ReadRows(journal);
    ASSERT_GT(read.rows.size(), 3u);
    std::vector<mlstim::ResultRow> rows;
    for (const mlstim::ResultRow& row : read.rows) {
        EXPECT_EQ(row.method, "staircase");
        EXPECT_EQ(row.presentation, static_cast<std::int32_t>(rows.size()) + 1);
        rows.push_back(row);
    }
    const mlstim::Plan parsed = mlstim::ReadPlan(plan);
    const std::optional<mlstim::TrialRun> replayed
        = mlstim::TrialRun::Replayed(parsed.rows.at(0), mlstim::Trial{1, 1, 0}, 1, &rows);
    EXPECT_TRUE(replayed->finished());
    EXPECT_TRUE(mlstim::ReadSidecar(folder.path("results/P08.stair.json")).finished);
}

// Two processes with the same participant and plan: while the first runs,
// the second is refused with the results file named and writes nothing;
// the first goes on to the end with every trial rated once.
TEST(SessionProgram, ASecondProcessIsRefusedWhileTheFirstRuns)
{
    TemporaryFolder folder;
    const std::string plan = folder.path("plan.csv");
    WriteBytes(plan, "kind,comp-length,repeats\ninward,140,2\n");
    const std::string results = folder.path("results/P03.plan.journal.csv");
    const std::vector<std::string> arguments{plan, "--participant", "P03", "--iti", "0", "--windowed"};

    Session first(arguments, folder.path("first.txt"));
    first.type("space 1");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(results) == 1; })) << first.errors();
    const std::string sidecar = ReadBytes(folder.path("results/P03.plan.json"));
    Session second(arguments, folder.path("second.txt"));
    second.type("space 5 5");
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.errors().find("results/P03.plan.journal.csv は別のセッションが使用中です"), std::string::npos)
        << second.errors();
    EXPECT_EQ(RowCount(results), 1u);
    EXPECT_EQ(ReadBytes(folder.path("results/P03.plan.json")), sidecar);

    first.type("2 enter");
    EXPECT_EQ(first.wait(), 0) << first.errors();
    ExpectEveryTrialOnce(ReadRows(results).rows, 2, RatingOfTrial);
}

// A results file that reaches the file-size limit mid-session: the rating
// that does not fit is reported and kept, the session pauses, the rows
// before it stay whole; with room again, continuing writes it and the
// session goes on to the end.
TEST(SessionProgram, FullDiskPausesAndLosesNothing)
{
    TemporaryFolder folder;
    const std::string plan = folder.path("plan.csv");
    // Long labels make rows long, so that the limit stops the results file
    // after two rows while the sidecar, which holds no labels, fits.
    const std::string label(500, 'x');
    WriteBytes(plan, "label,comp-length,repeats\n" + label + "a,140,2\n" + label + "b,150,2\n" + label + "c,160,2\n");
    const std::string results = folder.path("results/P02.plan.journal.csv");
    constexpr rlim_t Limit = 2000;

    Session session({plan, "--participant", "P02", "--iti", "0", "--seed", "3", "--windowed"},
                    folder.path("errors.txt"), Limit);
    session.type("space " + Keys(1, 6, RatingOfTrial));
    ASSERT_TRUE(WaitUntil([&] { return session.errors().find("セッションを一時休止しました") != std::string::npos; }))
        << session.errors();

    const ReadBack paused = ReadRows(results);
    EXPECT_FALSE(paused.torn);
    const int kept = static_cast<int>(paused.rows.size());
    ASSERT_GE(kept, 1);
    ASSERT_LT(kept, 6);
    ExpectEveryTrialOnce(paused.rows, kept, RatingOfTrial);
    EXPECT_LE(std::filesystem::file_size(results), Limit);

    // The keys typed while paused rated nothing; room again, and Escape
    // continues: the kept rating goes in first.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(session.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    session.type("escape");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(results) == static_cast<std::size_t>(kept + 1); }))
        << session.errors();
    session.type(Keys(kept + 2, 6, RatingOfTrial) + " enter");
    EXPECT_EQ(session.wait(), 0) << session.errors();

    const ReadBack read = ReadRows(results);
    EXPECT_FALSE(read.torn);
    ExpectEveryTrialOnce(read.rows, 6, RatingOfTrial);
    EXPECT_TRUE(mlstim::ReadSidecar(folder.path("results/P02.plan.json")).finished);
}

// A row deleted by hand from the session's record: started again, the
// session rates the trial whose row is gone, then goes on past the trials
// that still hold a rating, never showing or writing one of them again.
TEST(SessionProgram, ARowDeletedByHandIsRatedAgainAndNoOtherTrial)
{
    TemporaryFolder folder;
    const std::string plan = folder.path("plan.csv");
    WriteBytes(plan, "kind,comp-length,repeats\ninward,140,2\noutward,160,2\n");
    const std::string journal = folder.path("results/P04.plan.journal.csv");
    {
        Session first({plan, "--participant", "P04", "--iti", "0", "--seed", "8", "--windowed"},
                      folder.path("first.txt"));
        first.type("space " + Keys(1, 3, RatingOfTrial));
        ASSERT_TRUE(WaitUntil([&] { return RowCount(journal) == 3; })) << first.errors();
        first.killHard();
    }
    // The row of trial 2 (the file's line 3) deleted.
    std::string text = ReadBytes(journal);
    const std::size_t second = text.find("\r\n", text.find("\r\n") + 2) + 2;
    text.erase(second, text.find("\r\n", second) + 2 - second);
    WriteBytes(journal, text);
    ASSERT_EQ(RowCount(journal), 2u);

    Session again({plan, "--participant", "P04", "--iti", "0", "--windowed"}, folder.path("again.txt"));
    again.type("space 2 4");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(journal) == 4; })) << again.errors();
    again.type("enter");
    EXPECT_EQ(again.wait(), 0) << again.errors();
    std::vector<int> trials;
    for (const mlstim::ResultRow& row : ReadRows(journal).rows)
        trials.push_back(row.trial);
    EXPECT_EQ(trials, (std::vector<int>{1, 3, 2, 4}));
    EXPECT_TRUE(mlstim::ReadSidecar(folder.path("results/P04.plan.json")).finished);
    ExpectEveryTrialOnce(ReadRows(folder.path("results/P04.plan.csv")).rows, 4, RatingOfTrial);
}
