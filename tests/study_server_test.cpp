#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "experiment/records/sidecar.h"
#include "experiment/run/rating_row.h"
#include "experiment/run/session_files.h"
#include "language/language.h"
#include "serve/site_files.h"
#include "serve/study.h"
#include "serve/tokens.h"
#include "tests/experiment_files.h"
#include "tests/study_fixture.h"

namespace mlstim {
namespace {

class StudyServer : public ::testing::Test {
protected:
    StudyServer()
    {
        SetLanguage(Language::English);
        std::filesystem::create_directories(folder.path("plans"));
        std::filesystem::create_directories(folder.path("results"));
        WriteBytes(folder.path("plans/fins.csv"), StudyPlanText);
        sent = RunOnThisMachine(folder, "P01");
        study = std::make_unique<Study>(folder.path("plans"), results());
    }
    ~StudyServer() override { SetLanguage(Language::Japanese); }

    std::string results() const { return folder.path("results"); }
    std::string journal() const { return ReadBytes(folder.path("results/P01.fins.journal.csv")); }

    // The status of the refusal the call raises, or 0.
    template <typename Call>
    static int RefusalOf(Call&& call)
    {
        try {
            call();
        } catch (const StudyRefusal& refusal) {
            return refusal.status();
        }
        return 0;
    }

    TemporaryFolder folder;
    BrowserSession sent;
    std::unique_ptr<Study> study;
};

// Every line sent (one of them twice, as a browser sends again what it
// heard no answer to) leaves the server the very files the session left on
// the machine that ran it.
TEST_F(StudyServer, AWholeSessionLandsAsTheDesktopWroteIt)
{
    EXPECT_EQ(study->open("P01", "fins.csv", "tab-1", sent.sidecar), 0);
    for (std::size_t i = 0; i < sent.lines.size(); ++i) {
        const auto place = static_cast<std::int64_t>(i) + 1;
        EXPECT_EQ(study->line("P01", "fins.csv", "tab-1", place, sent.lines[i]), place);
        if (i == 2) {
            EXPECT_EQ(study->line("P01", "fins.csv", "tab-1", place, sent.lines[i]), place);
        }
    }
    study->finish("P01", "fins.csv", "tab-1", sent.finished);
    study.reset(); // the table's writer settles
    EXPECT_EQ(journal(), sent.journal);
    EXPECT_EQ(ReadBytes(folder.path("results/P01.fins.csv")), sent.table);
    EXPECT_EQ(ReadBytes(folder.path("results/P01.fins.json")), sent.finishedFile);
}

// A line the session could not have written is refused, and nothing is
// written: the journal holds the two lines before it and no more.
TEST_F(StudyServer, RefusesALineTheSessionCouldNotHaveWritten)
{
    study->open("P01", "fins.csv", "tab-1", sent.sidecar);
    study->line("P01", "fins.csv", "tab-1", 1, sent.lines[0]);
    study->line("P01", "fins.csv", "tab-1", 2, sent.lines[1]);
    const std::string before = journal();

    std::string otherParticipant = sent.lines[2];
    otherParticipant.replace(otherParticipant.find("P01"), 3, "P02");
    std::string carriageReturnInside = sent.lines[2];
    carriageReturnInside.insert(5, "\r\n");
    struct Case {
        const char* what;
        std::int64_t place;
        std::string line;
        int status;
    };
    const std::vector<Case> cases{
        {"the second trial rated again while its rating stands", 3, sent.lines[1], 422},
        {"another participant's row", 3, otherParticipant, 422},
        {"not a row", 3, "garbage\r\n", 422},
        {"two lines in one", 3, carriageReturnInside, 422},
        {"no line break", 3, sent.lines[2].substr(0, sent.lines[2].size() - 2), 422},
        {"a line after a gap", 5, sent.lines[4], 409},
        {"another line where one is stored", 1, sent.lines[2], 409},
        {"no place", 0, sent.lines[2], 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RefusalOf([&] { study->line("P01", "fins.csv", "tab-1", c.place, c.line); }), c.status);
        EXPECT_EQ(journal(), before);
    }
    // The right line still goes in after them.
    EXPECT_EQ(study->line("P01", "fins.csv", "tab-1", 3, sent.lines[2]), 3);
}

// Requests that name no session of the study, or bring a record that is
// not this session's, change nothing.
TEST_F(StudyServer, RefusesSessionsThatAreNotTheStudys)
{
    struct Case {
        const char* what;
        std::string participant;
        std::string plan;
        std::string sidecar;
        int status;
    };
    std::string otherPlan = sent.sidecar;
    const std::size_t sha = otherPlan.find("\"plan-sha256\": \"") + 16;
    otherPlan.replace(sha, 4, "0000");
    const std::vector<Case> cases{
        {"a plan the study does not have", "P01", "other.csv", sent.sidecar, 404},
        {"a participant ID the session refuses", "../P01", "fins.csv", sent.sidecar, 400},
        {"another participant's record", "P02", "fins.csv", sent.sidecar, 400},
        {"a record of other plan bytes", "P01", "fins.csv", otherPlan, 409},
        {"a finished record", "P01", "fins.csv", sent.finished, 400},
        {"not a record", "P01", "fins.csv", "{}", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RefusalOf([&] { study->open(c.participant, c.plan, "tab-1", c.sidecar); }), c.status);
    }
    EXPECT_TRUE(std::filesystem::is_empty(results()));
    EXPECT_EQ(RefusalOf([&] { study->line("P01", "fins.csv", "tab-1", 1, sent.lines[0]); }), 409);
}

// A link planted where a session's file goes is not written through: the
// session is refused and the file it points to stays as it was.
TEST_F(StudyServer, WritesNoFileThroughAPlantedLink)
{
    WriteBytes(folder.path("elsewhere.csv"), "untouched");
    for (const char* name : {"P01.fins.json", "P01.fins.journal.csv"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(results());
        std::filesystem::create_directories(results());
        study = std::make_unique<Study>(folder.path("plans"), results());
        std::filesystem::create_symlink(folder.path("elsewhere.csv"), folder.path(std::string("results/") + name));
        EXPECT_NE(RefusalOf([&] { study->open("P01", "fins.csv", "tab-1", sent.sidecar); }), 0);
        EXPECT_EQ(ReadBytes(folder.path("elsewhere.csv")), "untouched");
        EXPECT_TRUE(std::filesystem::is_symlink(folder.path(std::string("results/") + name)));
    }
}

// One browser at a time: a second is refused while the first holds the
// session, and takes it over once the first lets go; the first's next line
// is then refused.
TEST_F(StudyServer, OneBrowserHoldsASessionAtATime)
{
    study->open("P01", "fins.csv", "laptop", sent.sidecar);
    study->line("P01", "fins.csv", "laptop", 1, sent.lines[0]);
    EXPECT_EQ(RefusalOf([&] { study->open("P01", "fins.csv", "phone", sent.sidecar); }), 409);
    EXPECT_EQ(RefusalOf([&] { study->line("P01", "fins.csv", "phone", 2, sent.lines[1]); }), 409);

    study->release("P01", "fins.csv", "laptop");
    EXPECT_EQ(study->open("P01", "fins.csv", "phone", sent.sidecar), 1);
    EXPECT_EQ(study->line("P01", "fins.csv", "phone", 2, sent.lines[1]), 2);
    EXPECT_EQ(RefusalOf([&] { study->line("P01", "fins.csv", "laptop", 3, sent.lines[2]); }), 409);

    // A hold lapses after a while without requests, and the session is
    // closed; its next request opens it again.
    study->closeIdle(Study::Clock::now() + Study::HoldTime);
    EXPECT_EQ(study->line("P01", "fins.csv", "laptop", 3, sent.lines[2]), 3);
}

// The server's files are the record: a server started again on the folder
// gives a returning browser the session as it stands, and takes its next
// lines, each once.
TEST_F(StudyServer, AServerStartedAgainGoesOnFromItsFiles)
{
    study->open("P01", "fins.csv", "tab-1", sent.sidecar);
    for (std::int64_t place = 1; place <= 3; ++place)
        study->line("P01", "fins.csv", "tab-1", place, sent.lines[static_cast<std::size_t>(place - 1)]);
    study.reset();
    study = std::make_unique<Study>(folder.path("plans"), results());

    const StoredSession stored = study->stored("P01", "fins.csv");
    EXPECT_EQ(stored.sidecar, sent.sidecar);
    EXPECT_EQ(stored.lines, 3);
    const std::vector<SessionSummary> listed = study->sessions();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].answered, 1); // the third line withdraws the second trial's rating
    EXPECT_EQ(listed[0].total, 4);

    EXPECT_EQ(study->line("P01", "fins.csv", "tab-2", 3, sent.lines[2]), 3);
    for (std::size_t i = 3; i < sent.lines.size(); ++i)
        study->line("P01", "fins.csv", "tab-2", static_cast<std::int64_t>(i) + 1, sent.lines[i]);
    study->finish("P01", "fins.csv", "tab-2", sent.finished);
    EXPECT_EQ(study->sessions()[0].answered, 4);
    EXPECT_TRUE(study->sessions()[0].finished);
    study.reset();
    EXPECT_EQ(journal(), sent.journal);
}

// A session is finished only with every trial done, and only once.
TEST_F(StudyServer, FinishesOnlyACompleteSession)
{
    study->open("P01", "fins.csv", "tab-1", sent.sidecar);
    study->line("P01", "fins.csv", "tab-1", 1, sent.lines[0]);
    EXPECT_EQ(RefusalOf([&] { study->finish("P01", "fins.csv", "tab-1", sent.finished); }), 409);
    EXPECT_FALSE(study->sessions()[0].finished);
    for (std::size_t i = 1; i < sent.lines.size(); ++i)
        study->line("P01", "fins.csv", "tab-1", static_cast<std::int64_t>(i) + 1, sent.lines[i]);
    study->finish("P01", "fins.csv", "tab-1", sent.finished);
    EXPECT_EQ(RefusalOf([&] { study->finish("P01", "fins.csv", "tab-1", sent.finished); }), 0);
    EXPECT_EQ(RefusalOf([&] { study->line("P01", "fins.csv", "tab-1", 7, sent.lines[0]); }), 409);
    EXPECT_EQ(RefusalOf([&] { study->open("P01", "fins.csv", "tab-1", sent.sidecar); }), 409);
}

// Handed-out IDs follow the highest one the folder knows and are never
// given twice, across a restart.
TEST_F(StudyServer, AssignsEachIdOnce)
{
    const BrowserSession p005 = RunOnThisMachine(folder, "P005");
    study->open("P005", "fins.csv", "tab-1", p005.sidecar);
    study.reset();
    study = std::make_unique<Study>(folder.path("plans"), results());
    EXPECT_EQ(study->assignParticipant(), "P006");
    // An ID of the same form that comes with the link is not handed out.
    const BrowserSession p007 = RunOnThisMachine(folder, "P007");
    study->open("P007", "fins.csv", "tab-2", p007.sidecar);
    EXPECT_EQ(study->assignParticipant(), "P008");
    EXPECT_EQ(study->assignParticipant(), "P009");
    study.reset();
    study = std::make_unique<Study>(folder.path("plans"), results());
    EXPECT_EQ(study->assignParticipant(), "P010");
}

TEST(StudyTokens, AreKeptSecretAndStayTheSame)
{
    TemporaryFolder folder;
    const Tokens first = StudyTokens(folder.path());
    EXPECT_EQ(first.participants.size(), 32u);
    EXPECT_NE(first.participants, first.results);
    const Tokens again = StudyTokens(folder.path());
    EXPECT_EQ(again.participants, first.participants);
    EXPECT_EQ(again.results, first.results);
    struct stat status {};
    ASSERT_EQ(::stat(folder.path(".mlstim-serve-tokens").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);

    EXPECT_TRUE(SameToken(first.results, first.results));
    EXPECT_FALSE(SameToken(first.participants, first.results));
    EXPECT_FALSE(SameToken(first.results.substr(0, 31), first.results));
    EXPECT_FALSE(SameToken("", first.results));
}

// Only the site's own files are served: not its plans (the study's come
// from elsewhere), not hidden files, not what a link inside it points to.
TEST(SiteFiles, ServeOnlyTheSitesOwnFiles)
{
    TemporaryFolder folder;
    namespace fs = std::filesystem;
    fs::create_directories(folder.path("site/page"));
    fs::create_directories(folder.path("site/plans"));
    const std::string page = "<!doctype html><script type=\"importmap\">{}</script><script src=\"page.js\"></script>";
    WriteBytes(folder.path("site/page/index.html"), page);
    WriteBytes(folder.path("site/page/page.js"), "export {};");
    WriteBytes(folder.path("site/plans/fins.csv"), StudyPlanText);
    WriteBytes(folder.path("site/.hidden"), "secret");
    WriteBytes(folder.path("outside.txt"), "secret");
    fs::create_symlink(folder.path("outside.txt"), folder.path("site/page/link.txt"));

    const SiteFiles site(folder.path("site"));
    ASSERT_NE(site.find("page/"), nullptr);
    EXPECT_EQ(site.find("page/")->bytes, page);
    EXPECT_EQ(site.find("page/page.js")->contentType, "text/javascript; charset=utf-8");
    EXPECT_TRUE(site.isFolder("page"));
    for (const char* path : {"plans/fins.csv", ".hidden", "page/link.txt", "../outside.txt", "page/../page/page.js", ""})
        EXPECT_EQ(site.find(path), nullptr) << path;

    // The page's inline import map runs, by its hash, and no other inline
    // script does.
    EXPECT_NE(site.policy().find("script-src 'self' 'wasm-unsafe-eval' 'sha256-RBNvo1WzZ4oRRq0W9+hknpT7T8If536DEMBg9hyq/4o=';"), std::string::npos)
        << site.policy();
}

} // namespace
} // namespace mlstim
