#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "experiment/local_time.h"
#include "experiment/participant.h"
#include "experiment/rating_row.h"
#include "experiment/session_files.h"
#include "experiment/sidecar.h"
#include "experiment/visual_angle.h"
#include "tests/experiment_files.h"

namespace mlstim {
namespace {

constexpr const char* PlanText = "label,kind,fin-angle,repeats\n"
                                 "in,inward,30,2\n"
                                 "out,outward,30,2\n"
                                 "in45,inward,45,1\n";

class Session : public testing::Test {
protected:
    Session()
    {
        WriteBytes(planPath(), PlanText);
        request.participant = "P01";
        request.seed = 1234;
        request.screen = {1920, 1080, 2.0};
        request.pixelPitchMm = 0.25;
        request.viewingDistanceCm = 57;
    }

    std::string planPath() const { return folder.path("fins.csv"); }
    std::string resultsPath() const { return folder.path("results/P01.fins.csv"); }
    std::string sidecarPath() const { return folder.path("results/P01.fins.json"); }

    // Rates a trial as the session does, or withdraws that rating.
    static void Rate(OpenSession& session, const Plan& plan, std::size_t index, std::int32_t rating,
                     bool withdrawn = false)
    {
        const auto now = std::chrono::system_clock::now();
        const ResultRow result = MakeRatingRow(plan, session, index, rating, 700, now);
        session.log.append(withdrawn ? MakeWithdrawalRow(result, now) : result);
    }

    void ExpectRefused(const Plan& plan, const std::string& words)
    {
        const std::string results = ReadBytes(resultsPath());
        const std::string sidecar = ReadBytes(sidecarPath());
        try {
            StartSession(plan, request);
            FAIL() << "the session started";
        } catch (const SessionRefused& error) {
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
        EXPECT_EQ(ReadBytes(resultsPath()), results);
        EXPECT_EQ(ReadBytes(sidecarPath()), sidecar);
    }

    TemporaryFolder folder;
    SessionRequest request;
};

TEST_F(Session, NewSessionWritesSidecarAndHeaderInResultsBesideThePlan)
{
    const Plan plan = ReadPlan(planPath());
    const OpenSession session = StartSession(plan, request);
    EXPECT_FALSE(session.resumed);
    EXPECT_EQ(session.resultsPath, resultsPath());
    EXPECT_EQ(session.trials.size(), 5u);
    EXPECT_EQ(session.nextTrial, 0u);
    EXPECT_EQ(ReadBytes(resultsPath()), ResultsFileHeader());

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
        complete = ReadBytes(resultsPath());
    }
    WriteBytes(resultsPath(), "P01,fins.csv,1234,2,1,", std::ios::app);
    OpenSession resumed = StartSession(plan, request);
    ASSERT_TRUE(resumed.tornTail);
    EXPECT_EQ(resumed.tornTail->line, 3);
    EXPECT_EQ(resumed.nextTrial, 1u);
    EXPECT_NE(resumed.message.find("torn line (line 3"), std::string::npos) << resumed.message;
    EXPECT_EQ(ReadBytes(resultsPath()), complete);
    Rate(resumed, plan, 1, 2);
    std::size_t rows = 0;
    EXPECT_FALSE(ReadResults(resultsPath(), [&](const ResultRow&, std::int64_t) { ++rows; }).tornTail);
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
        WriteBytes(resultsPath(), header.substr(0, kept));
        OpenSession resumed = StartSession(plan, request);
        EXPECT_EQ(resumed.nextTrial, 0u);
        EXPECT_EQ(resumed.tornTail.has_value(), kept > 0);
        EXPECT_EQ(ReadBytes(resultsPath()), header);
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
    const std::string results = ReadBytes(resultsPath());
    EXPECT_THROW(StartSession(plan, request), SessionRefused);
    EXPECT_EQ(ReadBytes(resultsPath()), results);
    EXPECT_FALSE(std::filesystem::exists(sidecarPath()));
}

// While a session runs, a second one of the same participant and plan is
// refused before it reads or writes anything, be the first new or resumed.
TEST_F(Session, ASecondSessionIsRefusedWhileTheFirstRuns)
{
    const Plan plan = ReadPlan(planPath());
    {
        OpenSession first = StartSession(plan, request);
        ExpectRefused(plan, "The results file " + resultsPath() + " is in use by another session");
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
        ResultsLog starting = ResultsLog::Create(resultsPath());
        try {
            StartSession(plan, request);
            FAIL() << "the session started";
        } catch (const SessionRefused& error) {
            EXPECT_NE(std::string(error.what()).find("is in use by another session"), std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(sidecarPath()));
        EXPECT_EQ(ReadBytes(resultsPath()), ResultsFileHeader());
    }
    OpenSession session = StartSession(plan, request);
    EXPECT_FALSE(session.resumed);
    EXPECT_EQ(session.nextTrial, 0u);
    EXPECT_EQ(ReadSidecar(sidecarPath()), session.record);
    EXPECT_EQ(ReadBytes(resultsPath()), ResultsFileHeader());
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
        ReadResults(resumed.resultsPath, [&](const ResultRow& row, std::int64_t) {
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
    SessionRecord record;
    record.participant = "P01";
    record.trials = {{1, 1, 2, Side::Left}};
    nlohmann::json json = nlohmann::json::parse(SidecarJson(record));
    EXPECT_EQ(ParseSidecar(json.dump(), "s.json"), record);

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
    changed["seed"] = -1;
    EXPECT_EQ(message(changed), "s.json: the key 'seed' is negative");
    changed = json;
    changed.erase("finished");
    EXPECT_EQ(message(changed), "s.json: the key 'finished' is missing");
    EXPECT_NE(message(nlohmann::json::parse("[1]")).find("not a JSON object"), std::string::npos);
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
