#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/in_english.h"
#include "language/language.h"
#include "experiment/base/local_time.h"
#include "experiment/design/participant.h"
#include "experiment/run/rating_row.h"
#include "experiment/records/ratings_table.h"
#include "experiment/run/session_files.h"
#include "experiment/run/session_run.h"
#include "experiment/records/sidecar.h"
#include "experiment/design/visual_angle.h"
#include "tests/experiment_files.h"

namespace mlstim {
namespace {

constexpr const char* PlanText = "label,kind,fin-angle,repeats\n"
                                 "in,inward,30,2\n"
                                 "out,outward,30,2\n"
                                 "in45,inward,45,1\n";

class Session : public ::testing::Test {
protected:
    // The messages checked here are the English ones; a test of its own
    // checks the Japanese default.
    Session()
    {
        SetLanguage(Language::English);
        WriteBytes(planPath(), PlanText);
        request.participant = "P01";
        request.seed = 1234;
        request.screen = {1920, 1080, 2.0};
        request.pixelPitchMm = 0.25;
        request.viewingDistanceCm = 57;
    }

    ~Session() override { SetLanguage(Language::Japanese); }

    std::string planPath() const { return folder.path("fins.csv"); }
    std::string tablePath() const { return folder.path("results/P01.fins.csv"); }
    std::string journalPath() const { return folder.path("results/P01.fins.journal.csv"); }
    std::string sidecarPath() const { return folder.path("results/P01.fins.json"); }

    // Rates a trial as the session does, or withdraws that rating.
    static void Rate(OpenSession& session, const Plan& plan, std::size_t index, std::int32_t rating,
                     bool withdrawn = false)
    {
        const auto now = std::chrono::system_clock::now();
        const ResultRow result = MakeRatingRow(plan, session, index, rating, 700, now);
        RecordRow(session, withdrawn ? MakeWithdrawalRow(result, now) : result);
    }

    void ExpectRefused(const Plan& plan, const std::string& words)
    {
        const std::string journal = ReadBytes(journalPath());
        const std::string table = ReadBytes(tablePath());
        const std::string sidecar = ReadBytes(sidecarPath());
        try {
            StartSession(plan, request);
            FAIL() << "the session started";
        } catch (const SessionRefused& error) {
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
        EXPECT_EQ(ReadBytes(journalPath()), journal);
        EXPECT_EQ(ReadBytes(tablePath()), table);
        EXPECT_EQ(ReadBytes(sidecarPath()), sidecar);
    }

    TemporaryFolder folder;
    SessionRequest request;
};

TEST_F(Session, NewSessionWritesSidecarJournalAndTableBesideThePlan)
{
    const Plan plan = ReadPlan(planPath());
    const OpenSession session = StartSession(plan, request);
    EXPECT_FALSE(session.resumed);
    EXPECT_EQ(session.tablePath, tablePath());
    EXPECT_EQ(session.journalPath, journalPath());
    EXPECT_EQ(session.trials.size(), 5u);
    EXPECT_EQ(session.nextTrial, 0u);
    EXPECT_EQ(ReadBytes(journalPath()), ResultsFileHeader());
    EXPECT_EQ(ReadBytes(tablePath()), ResultsFileHeader());

    const SessionRecord record = ReadSidecar(sidecarPath());
    EXPECT_EQ(record, session.record);
    EXPECT_EQ(record.seed, 1234u);
    EXPECT_EQ(record.planSha256, plan.sha256);
    EXPECT_EQ(record.planFile, "fins.csv");
    EXPECT_EQ(record.screen.scale, 2.0);
    EXPECT_FALSE(record.finished);
    EXPECT_EQ(record.trials, RecordTrials(plan, session.trials));
    EXPECT_EQ(RecordedTrials(plan, record), session.trials);
}

TEST_F(Session, ResumesAtTheFirstTrialWithoutAStandingRating)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 4);
        Rate(session, plan, 1, 3);
        Rate(session, plan, 2, 6);
        Rate(session, plan, 2, 6, true); // withdrawn: trial 3 is shown again
    }
    request.seed = 999; // a resumed session keeps its recorded seed
    OpenSession resumed = StartSession(plan, request);
    EXPECT_TRUE(resumed.resumed);
    EXPECT_EQ(resumed.record.seed, 1234u);
    EXPECT_EQ(resumed.nextTrial, 2u);
    EXPECT_EQ(resumed.ratings.count(), 2u);
    EXPECT_FALSE(resumed.tornTail);
    EXPECT_NE(resumed.message.find("at trial 3 of 5"), std::string::npos) << resumed.message;
}

TEST_F(Session, ResumingCutsATornLastLineAndSaysSo)
{
    const Plan plan = ReadPlan(planPath());
    std::string complete;
    {
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 4);
        complete = ReadBytes(journalPath());
    }
    WriteBytes(journalPath(), "P01,fins.csv,1234,2,1,", std::ios::app);
    OpenSession resumed = StartSession(plan, request);
    ASSERT_TRUE(resumed.tornTail);
    EXPECT_EQ(resumed.tornTail->line, 3);
    EXPECT_EQ(resumed.nextTrial, 1u);
    EXPECT_NE(resumed.message.find("torn line (line 3"), std::string::npos) << resumed.message;
    EXPECT_EQ(ReadBytes(journalPath()), complete);
    EXPECT_EQ(ReadBytes(journalPath() + ".torn-" + std::to_string(complete.size())), "P01,fins.csv,1234,2,1,");
    Rate(resumed, plan, 1, 2);
    std::size_t rows = 0;
    EXPECT_FALSE(ReadResults(journalPath(), [&](const ResultRow&, std::int64_t) { ++rows; }).tornTail);
    EXPECT_EQ(rows, 2u);
}

// A crash between making the results file and writing its header.
TEST_F(Session, ResumesAResultsFileWithoutItsWholeHeader)
{
    const Plan plan = ReadPlan(planPath());
    StartSession(plan, request);
    const std::string header = ResultsFileHeader();
    for (const std::size_t kept : {std::size_t{0}, std::size_t{20}}) {
        SCOPED_TRACE(kept);
        WriteBytes(journalPath(), header.substr(0, kept));
        OpenSession resumed = StartSession(plan, request);
        EXPECT_EQ(resumed.nextTrial, 0u);
        EXPECT_EQ(resumed.tornTail.has_value(), kept > 0);
        EXPECT_EQ(ReadBytes(journalPath()), header);
        Rate(resumed, plan, 0, 4);
    }
}

TEST_F(Session, RefusesAFinishedSession)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        for (std::size_t i = 0; i < session.trials.size(); ++i)
            Rate(session, plan, i, 4);
        FinishSession(session);
    }
    EXPECT_TRUE(ReadSidecar(sidecarPath()).finished);
    ExpectRefused(plan, "is finished");
}

// A sidecar that says finished over a journal that does not complete the
// sequence (the rows cut short, or the last rating withdrawn) is refused by
// the check the analysis applies too, naming the first trial not done.
TEST_F(Session, RefusesAFinishedSidecarOverAJournalThatIsNot)
{
    const Plan plan = ReadPlan(planPath());
    const struct {
        const char* name;
        std::size_t rated;
        bool withdrawLast;
        const char* words;
    } cases[] = {
        {"two of five rated", 2, false, "the sidecar says the session finished, but trial 3 of 5 has no rating"},
        {"the last rating withdrawn", 5, true, "the sidecar says the session finished, but trial 5 of 5 has no rating"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.path("results"));
        {
            OpenSession session = StartSession(plan, request);
            for (std::size_t i = 0; i < c.rated; ++i)
                Rate(session, plan, i, 4);
            if (c.withdrawLast)
                Rate(session, plan, c.rated - 1, 4, true);
            session.record.finished = true;
            WriteSidecar(sidecarPath(), session.record);
            SettleTable(session);
        }
        ExpectRefused(plan, c.words);
    }
}

TEST_F(Session, RefusesAChangedPlan)
{
    {
        const Plan plan = ReadPlan(planPath());
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 4);
    }
    WriteBytes(planPath(), std::string(PlanText) + "in60,inward,60,1\n");
    ExpectRefused(ReadPlan(planPath()), "has changed since");
}

TEST_F(Session, RefusesResultsWithoutSidecarOrWithABrokenOne)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 4);
    }
    WriteBytes(sidecarPath(), "{\"program-version\": \"1.0\"}");
    ExpectRefused(plan, "'participant' is missing");
    std::filesystem::remove(sidecarPath());
    const std::string results = ReadBytes(journalPath());
    EXPECT_THROW(StartSession(plan, request), SessionRefused);
    EXPECT_EQ(ReadBytes(journalPath()), results);
    EXPECT_FALSE(std::filesystem::exists(sidecarPath()));
}

// While a session runs, a second one of the same participant and plan is
// refused before it reads or writes anything, be the first new or resumed.
TEST_F(Session, ASecondSessionIsRefusedWhileTheFirstRuns)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession first = StartSession(plan, request);
        ExpectRefused(plan, "The journal " + journalPath() + " is in use by another session");
        Rate(first, plan, 0, 4);
    }
    {
        OpenSession resumed = StartSession(plan, request);
        EXPECT_TRUE(resumed.resumed);
        ExpectRefused(plan, "is in use by another session");
        Rate(resumed, plan, 1, 5);
    }
    OpenSession third = StartSession(plan, request);
    EXPECT_EQ(third.nextTrial, 2u);
    EXPECT_EQ(third.ratings.count(), 2u);
}

// A new session makes and holds its results file before it writes its
// sidecar: one that has just made its results file, and not yet its
// sidecar, keeps a second new session from writing a sidecar over its own.
// Left so by a crash, the file with only its header starts the session anew.
TEST_F(Session, ANewSessionHoldsItsResultsBeforeWritingItsSidecar)
{
    const Plan plan = ReadPlan(planPath());
    std::filesystem::create_directories(folder.path("results"));
    {
        ResultsLog starting = ResultsLog::Create(journalPath());
        try {
            StartSession(plan, request);
            FAIL() << "the session started";
        } catch (const SessionRefused& error) {
            EXPECT_NE(std::string(error.what()).find("is in use by another session"), std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(sidecarPath()));
        EXPECT_EQ(ReadBytes(journalPath()), ResultsFileHeader());
    }
    OpenSession session = StartSession(plan, request);
    EXPECT_FALSE(session.resumed);
    EXPECT_EQ(session.nextTrial, 0u);
    EXPECT_EQ(ReadSidecar(sidecarPath()), session.record);
    EXPECT_EQ(ReadBytes(journalPath()), ResultsFileHeader());
    Rate(session, plan, 0, 4);
}

// A sidecar that cannot be written (here a file-size limit, in a child
// process) is named in the message, at the start and at the finish.
TEST_F(Session, AFailedSidecarWriteNamesTheSidecar)
{
    const Plan plan = ReadPlan(planPath());
    for (const bool atFinish : {false, true}) {
        SCOPED_TRACE(atFinish ? "finish" : "start");
        request.participant = atFinish ? "P02" : "P01";
        const std::string sidecar = folder.path("results/" + request.participant + ".fins.json");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The header fits, a sidecar does not.
            const rlimit limit{ResultsFileHeader().size() + 10, ResultsFileHeader().size() + 10};
            try {
                std::optional<OpenSession> session;
                if (atFinish)
                    session = StartSession(plan, request);
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(10);
                if (atFinish)
                    FinishSession(*session);
                else
                    StartSession(plan, request);
            } catch (const SidecarWriteError& error) {
                const std::string message = error.what();
                ::_exit(message.find("cannot write the sidecar " + sidecar + ": ") == 0 ? 0 : 11);
            } catch (...) {
                ::_exit(12);
            }
            ::_exit(13);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal: " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The session whose start failed begins anew; the other resumes.
    request.participant = "P01";
    EXPECT_FALSE(StartSession(plan, request).resumed);
    request.participant = "P02";
    EXPECT_TRUE(StartSession(plan, request).resumed);
}

// Lengths below zero draw, and so are valid in a plan, as are the largest:
// their degrees are written signed and finite, whatever the pitch and
// distance, and the session resumes from them.
TEST_F(Session, NegativeAndHugeLengthsAreWrittenAndResumed)
{
    WriteBytes(planPath(), "main-length,comp-length\n-100,2147483647\n-2147483648,0\n");
    const Plan plan = ReadPlan(planPath());
    const std::size_t main = ParameterIndex(*FindParameter("main-length"));
    const std::size_t comp = ParameterIndex(*FindParameter("comp-length"));
    const struct {
        const char* participant;
        double pitchMm;
        double distanceCm;
    } screens[] = {{"normal", 0.25, 57}, {"huge", 1e308, 1e308}, {"steep", 1e308, 1e-300}, {"flat", 1e-300, 1e308}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.participant);
        request.participant = screen.participant;
        request.pixelPitchMm = screen.pitchMm;
        request.viewingDistanceCm = screen.distanceCm;
        {
            OpenSession session = StartSession(plan, request);
            Rate(session, plan, 0, 2);
        }
        OpenSession resumed = StartSession(plan, request);
        EXPECT_TRUE(resumed.resumed);
        EXPECT_EQ(resumed.nextTrial, 1u);
        Rate(resumed, plan, 1, 6);

        std::size_t rows = 0;
        ReadResults(resumed.journalPath, [&](const ResultRow& row, std::int64_t) {
            ++rows;
            for (const auto& [pixels, degrees] : {std::pair(row.values[main], row.mainLengthDeg),
                                                 std::pair(row.values[comp], row.compLengthDeg)}) {
                SCOPED_TRACE(pixels);
                EXPECT_TRUE(std::isfinite(degrees));
                EXPECT_LE(std::abs(degrees), 180.0);
                if (pixels != 0 && std::abs(degrees) >= 0.0001) {
                    EXPECT_EQ(degrees < 0, pixels < 0);
                }
                if (screen.pitchMm == 0.25) {
                    EXPECT_NEAR(degrees, PixelsToDeg(pixels, 0.25, 57), 0.00005);
                }
            }
        });
        EXPECT_EQ(rows, 2u);
    }
}

// The rows of a results file, as "trial:rating", a withdrawal "trial:ratingw".
std::string Rows(const std::string& path)
{
    std::string rows;
    ReadResults(path, [&](const ResultRow& row, std::int64_t) {
        rows += (rows.empty() ? "" : " ") + std::to_string(row.trial) + ":" + std::to_string(row.rating)
                + (row.withdrawn ? "w" : "");
    });
    return rows;
}

// The table holds one row per rated trial, in trial order, with the
// standing rating and withdrawn 0, while the journal holds every event; a
// start writes the table anew from the journal, whatever it held.
TEST_F(Session, TheTableHoldsTheStandingRatingsInTrialOrder)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 4);
        Rate(session, plan, 1, 3);
        Rate(session, plan, 1, 3, true);
        Rate(session, plan, 1, 6);
        Rate(session, plan, 2, 2);
        Rate(session, plan, 2, 2, true);
        SettleTable(session);
        EXPECT_EQ(Rows(journalPath()), "1:4 2:3 2:3w 2:6 3:2 3:2w");
        EXPECT_EQ(Rows(tablePath()), "1:4 2:6");
        EXPECT_EQ(ReadBytes(tablePath()), RatingsTableBytes(session.ratings));
    }
    const std::string table = ReadBytes(tablePath());
    for (const std::string& stale : {std::string(), ResultsFileHeader(), std::string("edited by hand\r\n")}) {
        SCOPED_TRACE(stale);
        if (stale.empty())
            std::filesystem::remove(tablePath());
        else
            WriteBytes(tablePath(), stale);
        OpenSession resumed = StartSession(plan, request);
        EXPECT_EQ(ReadBytes(tablePath()), table);
    }
}

// The writer's thread writes the newest table it has been given, and the
// last one before the writer is gone.
TEST(RatingsTable, TheLastTablePostedIsWrittenBeforeTheWriterEnds)
{
    TemporaryFolder folder;
    const std::string path = folder.path("table.csv");
    {
        RatingsTableWriter writer(path);
        for (int i = 0; i < 200; ++i)
            writer.post("table " + std::to_string(i) + "\n");
    }
    EXPECT_EQ(ReadBytes(path), "table 199\n");
    RatingsTableWriter failing(folder.path("no-such-folder/table.csv"));
    failing.post("x");
    const auto failure = failing.flush();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("no-such-folder/table.csv"), std::string::npos) << *failure;
}

// The layout before the journal kept every event in PARTICIPANT.PLAN.csv:
// resumed, that file becomes the journal byte for byte, and the table is
// made from it.
TEST_F(Session, AResultsFileOfTheEarlierLayoutBecomesTheJournal)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 4);
        Rate(session, plan, 1, 3);
        Rate(session, plan, 1, 3, true);
    }
    std::filesystem::rename(journalPath(), tablePath());
    const std::string earlier = ReadBytes(tablePath());
    OpenSession resumed = StartSession(plan, request);
    EXPECT_TRUE(resumed.migrated);
    EXPECT_NE(resumed.message.find("is now the journal"), std::string::npos) << resumed.message;
    EXPECT_EQ(resumed.nextTrial, 1u);
    EXPECT_EQ(ReadBytes(journalPath()), earlier);
    EXPECT_EQ(Rows(tablePath()), "1:4");
    Rate(resumed, plan, 1, 5);
    SettleTable(resumed);
    EXPECT_EQ(Rows(journalPath()), "1:4 2:3 2:3w 2:5");
    EXPECT_EQ(Rows(tablePath()), "1:4 2:5");
}

// A journal that its session could not have written is refused before
// anything is written, naming the file and the line.
TEST_F(Session, AJournalThatDoesNotMatchTheSidecarIsRefusedNamingTheLine)
{
    const Plan plan = ReadPlan(planPath());
    std::vector<ResultRow> rows;
    {
        OpenSession session = StartSession(plan, request);
        const auto now = std::chrono::system_clock::now();
        for (std::size_t i = 0; i < 3; ++i)
            rows.push_back(MakeRatingRow(plan, session, i, 4, 700, now));
    }
    const auto flip = [](Side side) { return side == Side::Right ? Side::Left : Side::Right; };
    const struct Case {
        const char* name;
        std::function<void(std::vector<ResultRow>&)> change;
        const char* message;
    } cases[] = {
        {"rated twice", [](auto& r) { r.push_back(r[1]); }, "line 5: "},
        {"withdrawn unrated", [](auto& r) { r[2].withdrawn = true; }, "line 4: "},
        {"plan line", [](auto& r) { r[1].planLine += 1; }, "line 3: trial 2 shows the plan's line"},
        {"block", [](auto& r) { r[2].block += 1; }, "line 4: trial 3 is in block"},
        {"side", [&](auto& r) { r[0].comparisonSide = flip(r[0].comparisonSide); }, "line 2: trial 1 shows the comparison"},
        {"trial 0", [](auto& r) { r[0].trial = 0; }, "line 2: "},
        {"trial 6", [](auto& r) { r[2].trial = 6; }, "line 4: trial 6 is not one of 1 to 5"},
        {"participant", [](auto& r) { r[1].participant = "P02"; }, "line 3: the participant is P02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ResultRow> changed = rows;
        c.change(changed);
        std::string journal = ResultsFileHeader();
        for (const ResultRow& row : changed)
            journal += FormatResultRow(row);
        WriteBytes(journalPath(), journal);
        ExpectRefused(plan, journalPath() + ": " + c.message);
    }

    // The sidecar's viewing geometry must give degrees.
    WriteBytes(journalPath(), ResultsFileHeader());
    const std::string sidecar = ReadBytes(sidecarPath());
    for (const auto& [key, value] : {std::pair("pixel-pitch-mm", 0.0), std::pair("pixel-pitch-mm", -0.25),
                                     std::pair("viewing-distance-cm", 0.0)}) {
        SCOPED_TRACE(key);
        nlohmann::ordered_json json = nlohmann::ordered_json::parse(sidecar);
        json[key] = value;
        WriteBytes(sidecarPath(), json.dump(2));
        ExpectRefused(plan, sidecarPath() + ": the key '" + key + "' is not a positive, finite number");
    }
}

// A row deleted by hand leaves its trial without a rating: the session
// resumes there, and after it goes on to the first trial still without
// one, never to a trial that has its rating.
TEST_F(Session, ARowDeletedByHandIsTheOnlyTrialRatedAgain)
{
    const Plan plan = ReadPlan(planPath());
    std::string second;
    {
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 1);
        const std::uint64_t before = session.log.size();
        Rate(session, plan, 1, 2);
        second = ReadBytes(journalPath()).substr(before);
        Rate(session, plan, 2, 3);
    }
    std::string journal = ReadBytes(journalPath());
    journal.erase(journal.find(second), second.size());
    WriteBytes(journalPath(), journal);

    OpenSession resumed = StartSession(plan, request);
    EXPECT_EQ(resumed.nextTrial, 1u);
    SessionRun run(plan, std::move(resumed), false);
    const auto now = std::chrono::system_clock::now();
    run.start();
    for (const std::size_t expected : {1u, 3u, 4u}) {
        ASSERT_EQ(run.stage(), SessionRun::Stage::Trial);
        EXPECT_EQ(run.trialIndex(), expected);
        run.painted();
        run.rate(5, 100, now);
    }
    EXPECT_EQ(run.stage(), SessionRun::Stage::Closed);
    EXPECT_EQ(run.ending(), SessionRun::Ending::Finished);
    EXPECT_EQ(Rows(journalPath()), "1:1 3:3 2:5 4:5 5:5");
    EXPECT_EQ(Rows(tablePath()), "1:1 2:5 3:3 4:5 5:5");
}

// A resumed session names each value given again that differs from the
// record, which it keeps.
TEST_F(Session, AResumedSessionNamesEachValueItDoesNotUse)
{
    const Plan plan = ReadPlan(planPath());
    request.order = TrialOrder::Blocked;
    request.sides = SidePolicy::Right;
    StartSession(plan, request);
    const struct Case {
        const char* option;
        std::function<void(SessionRequest&)> change;
        const char* message;
    } cases[] = {
        {"--order", [](auto& r) { r.order = TrialOrder::Random; }, "recorded --order blocked (the random given"},
        {"--seed", [](auto& r) { r.seed = 99; }, "recorded --seed 1234 (the 99 given"},
        {"--comparison-side", [](auto& r) { r.sides = SidePolicy::Left; }, "recorded --comparison-side right (the left"},
        {"--pixel-pitch", [](auto& r) { r.pixelPitchMm = 0.3; }, "recorded --pixel-pitch 0.25 mm (the 0.3 mm given"},
        {"--viewing-distance", [](auto& r) { r.viewingDistanceCm = 60; }, "recorded --viewing-distance 57 cm (the 60 cm"},
        {"screen", [](auto& r) { r.screen = ScreenInfo{2560, 1440, 1.0}; }, "This screen (2560×1440 px, ×1) differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        SessionRequest changed = request;
        c.change(changed);
        const OpenSession resumed = StartSession(plan, changed);
        ASSERT_EQ(resumed.ignored.size(), 1u);
        EXPECT_NE(resumed.ignored[0].find(c.message), std::string::npos) << resumed.ignored[0];
        EXPECT_NE(resumed.message.find(resumed.ignored[0]), std::string::npos);
        EXPECT_EQ(resumed.record.pixelPitchMm, 0.25);
        EXPECT_EQ(resumed.record.seed, 1234u);
    }
    EXPECT_TRUE(StartSession(plan, request).ignored.empty());
}

// A crash at the very end may leave a finished session's table behind its
// journal; starting it again brings the table up to date, then refuses.
TEST_F(Session, AFinishedSessionsTableIsBroughtUpToDate)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        for (std::size_t i = 0; i < session.trials.size(); ++i)
            Rate(session, plan, i, 4);
        FinishSession(session);
    }
    const std::string table = ReadBytes(tablePath());
    WriteBytes(tablePath(), ResultsFileHeader());
    EXPECT_THROW(StartSession(plan, request), SessionRefused);
    EXPECT_EQ(ReadBytes(tablePath()), table);
    ExpectRefused(plan, "is finished");
}

// The sidecar records the gap between the surfaces in pixels and in
// millimetres at the pitch, and reads back without them from an earlier
// sidecar.
TEST_F(Session, TheSidecarRecordsTheGapBetweenTheSurfaces)
{
    request.surfaceGapPx = 48;
    const Plan plan = ReadPlan(planPath());
    StartSession(plan, request);
    const nlohmann::json json = nlohmann::json::parse(ReadBytes(sidecarPath()));
    EXPECT_EQ(json["surface-gap"]["px"], 48.0);
    EXPECT_EQ(json["surface-gap"]["mm"], 12.0);
    EXPECT_EQ(ReadSidecar(sidecarPath()).surfaceGapPx, 48.0);
    nlohmann::ordered_json earlier = nlohmann::ordered_json::parse(ReadBytes(sidecarPath()));
    earlier.erase("surface-gap");
    EXPECT_FALSE(ParseSidecar(earlier.dump(), "s.json").surfaceGapPx);
}

TEST_F(Session, MessagesAreJapaneseByDefault)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        Rate(session, plan, 0, 4);
    }
    SetLanguage(Language::Japanese);
    request.seed = 5;
    const OpenSession resumed = StartSession(plan, request);
    EXPECT_NE(resumed.message.find("再開します：全 5 試行の 2 試行目から"), std::string::npos) << resumed.message;
    EXPECT_NE(resumed.message.find("記録にある --seed 1234 で再開します（指定された 5 は使いません）"),
              std::string::npos)
        << resumed.message;
}

// The run of a session as tables of event sequences, on a real journal.
// Events: start, paint (the trial is on the screen), 1..7 (a rating key),
// back (Backspace), esc (pause or continue), end, tick (the interval ends),
// fail (the next row cannot be written). Expected: the journal's rows, the
// stage and trial index at the end.
TEST_F(Session, RunEventSequences)
{
    const Plan plan = ReadPlan(planPath());
    using Stage = SessionRun::Stage;
    const struct Case {
        const char* events;
        bool interval;
        const char* rows;
        Stage stage;
        std::size_t index;
    } cases[] = {
        {"", false, "", Stage::Instruction, 0},
        {"1 start 2", false, "", Stage::Trial, 0},               // no trial, then not painted
        {"start paint 4 5 paint 3", false, "1:4 2:3", Stage::Trial, 2}, // the bounce rates nothing
        {"start paint 4 back", false, "1:4 1:4w", Stage::Trial, 0},
        {"start back paint back", false, "", Stage::Trial, 0},     // nothing to withdraw
        {"start paint 4 paint 2 back back paint 6", false, "1:4 2:2 2:2w 1:4w 1:6", Stage::Trial, 1},
        {"start paint 4", true, "1:4", Stage::Interval, 0},
        {"start paint 4 6 back", true, "1:4 1:4w", Stage::Trial, 0}, // the interval takes no rating
        {"start paint 4 tick paint 3", true, "1:4 2:3", Stage::Interval, 1},
        {"start paint 4 esc esc", true, "1:4", Stage::Trial, 1},    // continued from the interval: the next trial
        {"start paint esc 4 esc paint 4", false, "1:4", Stage::Trial, 1},
        {"esc esc", false, "", Stage::Instruction, 0},
        {"start paint 4 esc end", false, "1:4", Stage::Closed, 1},
        {"start paint fail 4 4 esc paint 3", false, "1:4 2:3", Stage::Trial, 2}, // retried on continuing
        {"start paint 4 paint fail back esc", false, "1:4 1:4w", Stage::Trial, 0},
        {"start paint fail 4 end", false, "", Stage::Closed, 0},    // ended: the row is given up
        {"start paint 1 paint 2 paint 3 paint 4 paint 5", false, "1:1 2:2 3:3 4:4 5:5", Stage::Closed, 5},
        {"start paint 1 paint 2 paint 3 paint 4 paint 5 paint 6", true, "1:1", Stage::Interval, 0},
    };
    int participant = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.events) + (c.interval ? " (interval)" : ""));
        request.participant = "R" + std::to_string(++participant);
        OpenSession session = StartSession(plan, request);
        const std::string journal = session.journalPath;
        bool failNext = false;
        SessionRun run(plan, std::move(session), c.interval, [&](OpenSession& open, const ResultRow& row) {
            if (std::exchange(failNext, false))
                throw ResultsWriteError("the disk is full");
            RecordRow(open, row);
        });
        std::istringstream events(c.events);
        const auto now = std::chrono::system_clock::now();
        for (std::string event; events >> event;) {
            if (event == "start")
                run.start();
            else if (event == "paint")
                run.painted();
            else if (event == "back")
                run.withdraw(now);
            else if (event == "esc")
                run.stage() == Stage::Paused ? run.resume() : run.pause();
            else if (event == "end")
                run.end();
            else if (event == "tick")
                run.intervalElapsed();
            else if (event == "fail")
                failNext = true;
            else
                run.rate(std::stoi(event), 100, now);
        }
        EXPECT_EQ(Rows(journal), c.rows);
        EXPECT_EQ(run.stage(), c.stage);
        EXPECT_EQ(run.trialIndex(), c.index);
        EXPECT_EQ(run.ratedCount(), run.session().ratings.count());
    }
}

// A session of rating, staircase and constant-stimuli trials, ended part
// way through its staircase and started again: it resumes at the same
// presentation of the same trial, its tracks rebuilt from the journal, so
// nothing the observer answered is lost or asked again.
TEST_F(Session, AHalfDoneStaircaseResumesAtItsNextPresentation)
{
    WriteBytes(planPath(), "label,method,kind,main-length,start-offset,step,min-step,reversals,max-trials,comp-lengths\n"
                           "rate,,outward,150,,,,,,\n"
                           "stair,staircase,outward,150,20,8,2,2,20,\n"
                           "const,constant,inward,150,,,,,,140;160\n");
    const Plan plan = ReadPlan(planPath());
    request.order = TrialOrder::Fixed;
    const auto now = std::chrono::system_clock::now();
    {
        OpenSession session = StartSession(plan, request);
        ASSERT_EQ(session.trials.size(), 4u);
        EXPECT_EQ(session.record.trials[2].compLength, 140); // constant stimuli: a trial per length
        EXPECT_EQ(session.record.trials[3].compLength, 160);
        SessionRun run(plan, std::move(session), false);
        run.start();
        run.painted();
        run.answer(Answer::Test, 100, now); // a rating trial takes no answer
        run.rate(5, 100, now);
        ASSERT_EQ(run.trialIndex(), 1u);
        for (const Answer answer : {Answer::Comparison, Answer::Test, Answer::Test}) {
            run.painted();
            run.rate(3, 100, now); // nor a staircase a rating
            run.answer(answer, 100, now);
        }
        ASSERT_TRUE(run.trialRun());
        EXPECT_EQ(run.trialRun()->presentation(), 4);
        EXPECT_EQ(run.trialRun()->compLength(), 138); // track 2: 130, then up by 8
        EXPECT_EQ(run.ratedCount(), 1u);
        run.pause();
        run.end();
        EXPECT_EQ(run.ending(), SessionRun::Ending::Ended);
    }
    EXPECT_EQ(Rows(journalPath()), "1:5 2:0 2:0 2:0");

    request.order.reset();
    OpenSession resumed = StartSession(plan, request);
    EXPECT_EQ(resumed.nextTrial, 1u);
    SessionRun run(plan, std::move(resumed), false);
    run.start();
    ASSERT_TRUE(run.trialRun());
    EXPECT_EQ(run.trialRun()->presentation(), 4);
    EXPECT_EQ(run.trialRun()->compLength(), 138);
    // Each track's second reversal ends it.
    for (const Answer answer : {Answer::Comparison, Answer::Test, Answer::Test, Answer::Comparison}) {
        run.painted();
        run.answer(answer, 100, now);
    }
    EXPECT_EQ(run.trialIndex(), 2u);
    ASSERT_TRUE(run.trialRun());
    EXPECT_EQ(run.trialRun()->compLength(), 140);
    for (std::size_t trial = 2; trial < 4; ++trial) {
        run.painted();
        run.answer(Answer::Comparison, 100, now);
    }
    EXPECT_EQ(run.stage(), SessionRun::Stage::Closed);
    EXPECT_EQ(run.ending(), SessionRun::Ending::Finished);
    std::vector<std::pair<std::int32_t, std::string>> presented;
    ReadResults(journalPath(), [&](const ResultRow& row, std::int64_t) {
        if (row.method != "rating")
            presented.emplace_back(row.presentation, row.texts.compLength);
    });
    EXPECT_EQ(presented, (std::vector<std::pair<std::int32_t, std::string>>{
                             {1, "170"}, {2, "130"}, {3, "162"}, {4, "138"}, {5, "166"}, {6, "134"}, {7, "170"},
                             {1, "140"}, {1, "160"}}));
}

// A journal whose presentation is not what the plan's run state presents
// there (a length changed by hand) is refused before anything is written.
TEST_F(Session, APresentationThatTheRunWouldNotHaveShownIsRefused)
{
    WriteBytes(planPath(), "label,method,min-length,max-length,step\nlim,limits,130,160,10\n");
    const Plan plan = ReadPlan(planPath());
    {
        SessionRun run(plan, StartSession(plan, request), false);
        run.start();
        run.painted();
        run.answer(Answer::Longer, 100, std::chrono::system_clock::now());
        run.pause();
        run.end();
    }
    std::string journal = ReadBytes(journalPath());
    const std::size_t at = journal.rfind(",160,1,"); // comp-length, then comp-width
    ASSERT_NE(at, std::string::npos);
    journal.replace(at, 7, ",150,1,");
    WriteBytes(journalPath(), journal);
    ExpectRefused(plan, "would be presentation 1 (160 px) in this plan's trial");
}

// A row that cannot be written pauses the run with the message; the
// withdrawn trial is named while it is shown again.
TEST_F(Session, RunReportsAFailedWriteAndTheTrialShownAgain)
{
    const Plan plan = ReadPlan(planPath());
    bool fail = false;
    SessionRun run(plan, StartSession(plan, request), false, [&](OpenSession& open, const ResultRow& row) {
        if (fail)
            throw ResultsWriteError("the disk is full");
        RecordRow(open, row);
    });
    const auto now = std::chrono::system_clock::now();
    run.start();
    run.painted();
    run.rate(4, 100, now);
    EXPECT_FALSE(run.shownAgain());
    run.withdraw(now);
    EXPECT_EQ(run.shownAgain(), 1);
    fail = true;
    run.painted();
    run.rate(2, 100, now);
    EXPECT_EQ(run.stage(), SessionRun::Stage::Paused);
    EXPECT_EQ(run.writeFailure(), "the disk is full");
    fail = false;
    run.resume();
    EXPECT_FALSE(run.writeFailure());
    EXPECT_FALSE(run.shownAgain());
    EXPECT_EQ(run.trialIndex(), 1u);
    EXPECT_EQ(run.ratedCount(), 1u);
}

// A ratings table that cannot be written pauses the run once, naming the
// journal as the file that holds every rating; the run goes on from there,
// pauses again only after the table has been written in between, and at
// the close says the table is behind while the sidecar records the end.
TEST_F(Session, RunPausesOnceWhenTheTableBeginsToFail)
{
    WriteBytes(planPath(), "label,kind,fin-angle,repeats\nin,inward,30,6\n");
    const Plan plan = ReadPlan(planPath());
    bool tableWorks = true;
    SessionRun run(plan, StartSession(plan, request), false, [&](OpenSession& open, const ResultRow& row) {
        const std::string path = tableWorks ? tablePath() : folder.path("gone/P01.fins.csv");
        if (open.table->path() != path)
            open.table = std::make_unique<RatingsTableWriter>(path);
        RecordRow(open, row);
        open.table->flush(); // the run then sees this very write's outcome
    });
    struct Step {
        bool tableWorks;
        bool paused;
    };
    // The last rating ends the session, with the table failing still.
    const Step steps[] = {{true, false}, {false, true}, {false, false}, {true, false}, {false, true}, {false, false}};
    const auto now = std::chrono::system_clock::now();
    run.start();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        tableWorks = steps[i].tableWorks;
        run.painted();
        run.rate(4, 100, now);
        ASSERT_EQ(run.stage() == SessionRun::Stage::Paused, steps[i].paused);
        EXPECT_EQ(run.tableFailure().has_value(), steps[i].paused);
        EXPECT_FALSE(run.writeFailure());
        if (steps[i].paused) {
            EXPECT_NE(run.tableFailure()->find("could not be written"), std::string::npos) << *run.tableFailure();
            EXPECT_NE(run.tableFailure()->find("Every rating is in the journal " + journalPath()), std::string::npos)
                << *run.tableFailure();
            run.resume();
            EXPECT_FALSE(run.tableFailure());
        }
    }
    EXPECT_EQ(run.stage(), SessionRun::Stage::Closed);
    EXPECT_EQ(run.ending(), SessionRun::Ending::Finished);
    EXPECT_TRUE(run.tableBehind());
    ASSERT_TRUE(run.finishFailure());
    EXPECT_NE(run.finishFailure()->find("every rating is in the journal " + journalPath()), std::string::npos)
        << *run.finishFailure();
    EXPECT_EQ(Rows(journalPath()), "1:4 2:4 3:4 4:4 5:4 6:4");
    EXPECT_EQ(Rows(tablePath()), "1:4 2:4 3:4 4:4");
    EXPECT_TRUE(ReadSidecar(sidecarPath()).finished);
}

// Without a failure the run neither pauses for the table nor leaves it behind.
TEST_F(Session, RunWithAWritableTableEndsWithTheTableWhole)
{
    const Plan plan = ReadPlan(planPath());
    SessionRun run(plan, StartSession(plan, request), false);
    const auto now = std::chrono::system_clock::now();
    run.start();
    for (int trial = 0; trial < 5; ++trial) {
        run.painted();
        run.rate(4, 100, now);
    }
    EXPECT_EQ(run.stage(), SessionRun::Stage::Closed);
    EXPECT_FALSE(run.tableBehind());
    EXPECT_FALSE(run.finishFailure());
    EXPECT_EQ(Rows(tablePath()), "1:4 2:4 3:4 4:4 5:4");
}

TEST_F(Session, RefusesResultsOfAnotherSession)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession session = StartSession(plan, request);
        session.record.seed = 5; // rows that carry another seed than the sidecar's
        Rate(session, plan, 0, 4);
    }
    ExpectRefused(plan, "the seed is 5, not 1234");
}

TEST_F(Session, ABadParticipantWritesNothing)
{
    const Plan plan = ReadPlan(planPath());
    for (const char* participant : {"", "../P01", "P01/x", "P 01", "名前", "P.01"}) {
        SCOPED_TRACE(participant);
        request.participant = participant;
        EXPECT_THROW(StartSession(plan, request), Error);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path("results")));
}

TEST(Participant, IdsAndFileNames)
{
    for (const char* good : {"P01", "a", "s-12_B", "Z9"})
        EXPECT_EQ(ParticipantProblem(good), "") << good;
    for (const char* bad : {"", "..", "a/b", "a\\b", "a.b", "a b", "ä", "a\n"})
        EXPECT_NE(ParticipantProblem(bad), "") << bad;
    EXPECT_EQ(ParticipantProblem(std::string(MaxParticipantLength, 'x')), "");
    EXPECT_NE(ParticipantProblem(std::string(MaxParticipantLength + 1, 'x')), "");
    EXPECT_EQ(ResultsFileName("P01", "plans/fin-angle.csv"), "P01.fin-angle.csv");
    EXPECT_EQ(SidecarFileName("P01", "plans/fin-angle.csv"), "P01.fin-angle.json");
    EXPECT_EQ(DefaultOutputDir("plans/fin-angle.csv"), "plans/results");
    EXPECT_EQ(DefaultOutputDir("fin-angle.csv"), "results");
}

TEST(Sidecar, MissingOrMistypedKeysAreNamed)
{
    const testing::InEnglish english;
    SessionRecord record;
    record.participant = "P01";
    record.trials = {{1, 1, 2, Side::Left}, {2, 1, 3, Side::Right, 120}};
    nlohmann::json json = nlohmann::json::parse(SidecarJson(record));
    EXPECT_EQ(ParseSidecar(json.dump(), "s.json"), record);
    // A constant-stimuli trial's length is a key of its own; other trials
    // have none, as in the sidecars written before.
    EXPECT_FALSE(json["trials"][0].contains("comp-length"));
    EXPECT_EQ(json["trials"][1]["comp-length"], 120);

    const auto message = [&](nlohmann::json changed) {
        try {
            ParseSidecar(changed.dump(), "s.json");
        } catch (const SidecarError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    nlohmann::json changed = json;
    changed["trials"][0]["comparison-side"] = "up";
    EXPECT_EQ(message(changed), "s.json: the key 'trials[0].comparison-side' is not right or left");
    changed = json;
    changed["trials"][1]["comp-length"] = 0;
    EXPECT_EQ(message(changed), "s.json: the key 'trials[1].comp-length' is not positive");
    changed["trials"][1]["comp-length"] = "120";
    EXPECT_EQ(message(changed), "s.json: the key 'trials[1].comp-length' is not an integer");
    changed = json;
    changed["seed"] = -1;
    EXPECT_EQ(message(changed), "s.json: the key 'seed' is negative");
    changed = json;
    changed.erase("finished");
    EXPECT_EQ(message(changed), "s.json: the key 'finished' is missing");
    EXPECT_NE(message(nlohmann::json::parse("[1]")).find("not a JSON object"), std::string::npos);
}

// What the reader takes from a text the program did not write: escapes,
// a byte order mark, a key given twice; and what it refuses as not JSON.
TEST(Sidecar, ReadsJsonAsWrittenByOthers)
{
    const testing::InEnglish english;
    SessionRecord record;
    record.participant = "P01";
    record.trials = {{1, 1, 2, Side::Left}};
    const std::string json = SidecarJson(record);
    const auto with = [&](const std::string& key, const std::string& value) {
        std::string text = json;
        const std::string quoted = "\"" + key + "\": ";
        const std::size_t at = text.find(quoted) + quoted.size();
        return text.replace(at, text.find_first_of(",\n", at) - at, value);
    };
    struct Case {
        const char* name;
        std::string text;
        std::string participant; // empty: refused as not valid JSON
    };
    const Case cases[] = {
        {"as written", json, "P01"},
        {"byte order mark", "\xEF\xBB\xBF" + json, "P01"},
        {"escaped letter", with("participant", "\"P\\u00e9\""), "P\u00e9"},
        {"escaped pair", with("participant", "\"\\ud83d\\ude00\""), "\xF0\x9F\x98\x80"},
        {"lone surrogate", with("participant", "\"\\udc00\""), ""},
        {"invalid UTF-8", with("participant", "\"P\xC0\x80\""), ""},
        {"a NUL ends the text", json + std::string(1, '\0') + "}", "P01"},
        {"key twice: the last counts", with("participant", "\"P01\", \"participant\": \"P02\""), "P02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string participant;
        try {
            participant = ParseSidecar(c.text, "s.json").participant;
        } catch (const SidecarError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("s.json: the sidecar is not valid JSON", 0), 0u) << error.what();
        }
        EXPECT_EQ(participant, c.participant);
    }
    // Of a trial's key given twice the last counts too.
    std::string twice = json;
    const std::string side = "\"comparison-side\": \"left\"";
    twice.replace(twice.find(side, twice.find("\"trials\"")), side.size(), "\"comparison-side\": \"up\", " + side);
    EXPECT_EQ(ParseSidecar(twice, "s.json").trials.at(0).comparisonSide, Side::Left);
    // A number beyond the doubles is refused as not valid JSON, not read as
    // infinity.
    try {
        ParseSidecar(with("pixel-pitch-mm", "2e308"), "s.json");
        ADD_FAILURE() << "2e308 accepted";
    } catch (const SidecarError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("s.json: the sidecar is not valid JSON", 0), 0u) << error.what();
    }
    EXPECT_EQ(ParseSidecar(with("pixel-pitch-mm", "0.1e1"), "s.json").pixelPitchMm, 1.0);
}

TEST(VisualAngle, DegreesFromPixels)
{
    // 2 atan(s / 2d) in degrees, computed with Python's math module.
    struct Case {
        double pixels, pitchMm, distanceCm, degrees;
    } cases[] = {
        {40, 0.25, 57, 1.005163}, // 10 mm at 570 mm
        {150, 0.25, 57, 3.768100}, // 37.5 mm
        {400, 0.5, 30, 36.869898}, // 200 mm at 300 mm: 2 atan(1/3)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        EXPECT_NEAR(PixelsToDeg(c.pixels, c.pitchMm, c.distanceCm), c.degrees, 1e-6);
    }
    EXPECT_NEAR(PixelPitchFromDpi(96), 0.264583, 1e-6);
}

TEST(LocalTime, IsoWithTheZonesOffset)
{
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    // 2026-12-15 05:03:07 UTC, in three zones given as POSIX rules (no
    // time-zone database needed).
    const auto time = std::chrono::system_clock::from_time_t(1797310987);
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {
        {"JST-9", "2026-12-15T14:03:07+09:00"},
        {"UTC0", "2026-12-15T05:03:07+00:00"},
        {"NST3:30", "2026-12-15T01:33:07-03:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(LocalIsoTime(time), c.text);
        EXPECT_TRUE(IsLocalIsoTime(c.text));
    }
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    for (const char* bad : {"2026-12-15T14:03:07", "2026-12-15T14:03:07Z", "2026-13-15T14:03:07+09:00",
                            "2026-12-15 14:03:07+09:00", "2026-12-15T14:03:07+0900"})
        EXPECT_FALSE(IsLocalIsoTime(bad)) << bad;
}

} // namespace
} // namespace mlstim
