// mlstim-serve as a running program on 127.0.0.1: its links, what it
// refuses over HTTP (with nothing written), and a kill part-way.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/experiment_files.h"
#include "tests/study_fixture.h"

namespace mlstim {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Every file below a folder with its bytes, to see that nothing changed.
std::map<std::string, std::string> FilesIn(const std::string& folder)
{
    // The map is keyed by path, so two snapshots compare equal whatever order the iterator visits
    // the files in, and an added, removed or altered file makes them differ. Dot files are
    // included; empty folders are not.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = ReadBytes(entry.path().string());
    return files;
}

// The server started on a free port of 127.0.0.1, its two links read from
// its output; stopped (SIGTERM) or killed by the test.
class RunningServer {
public:
    // Returns once the server has printed its results link, so a test can send requests straight
    // away. Port 0 leaves the choice of a free port to the system, which is why the address has to
    // be read back from the output.
    RunningServer(const TemporaryFolder& folder)
    {
        int out[2];
        if (::pipe(out) != 0)
            std::abort();
        // The child's standard output becomes the pipe before the exec. If the exec fails, _exit
        // ends the child with 127 without running the exit handlers it inherited from the test
        // program.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(MLSTIM_SERVE, MLSTIM_SERVE, "--lang", "en", "--port", "0", "--plans", folder.path("plans").c_str(),
                    "--results", folder.path("results").c_str(), "--site", folder.path("site").c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // With the parent's write end closed, fgets reports end of file if the server exits early;
        // were it still open, the loop would wait for ever.
        FILE* stream = ::fdopen(out[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, stream)) {
            // Drops the newline that fgets keeps.
            const std::string text(line, std::strlen(line) - 1);
            if (text.starts_with("participants: "))
                participants = text.substr(14);
            // The results link ends the reading, so the participants' link has to be printed
            // before it. The offsets 14 and 9 are the lengths of the two prefixes.
            if (text.starts_with("results: ")) {
                results = text.substr(9);
                break;
            }
        }
        std::fclose(stream);
        const std::size_t path = participants.find("/p/");
        origin = participants.substr(0, path);
        participantsPath = participants.substr(path);
        resultsPath = results.substr(results.find("/r/"));
    }
    ~RunningServer()
    {
        // A pid of 0 means the test has already stopped the server. The guard matters because kill
        // with pid 0 would signal the test's own process group.
        if (m_pid > 0)
            stop(SIGKILL);
    }

    // The exit status, or -signal.
    int stop(int signal)
    {
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once waitpid has reaped the child its pid may be reused, so it is forgotten here and the
        // destructor sends nothing.
        m_pid = 0;
        // A normal exit with status 0 gives 0 and a death by SIGKILL gives -9, so the tests can
        // tell the two apart by sign.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    httplib::Result post(const std::string& path, const Json& body) const
    {
        return client().Post(path, body.dump(), "text/plain");
    }
    // The result converts to false when no answer arrived at all, so it is checked before its
    // status or body is read.
    httplib::Result get(const std::string& path) const { return client().Get(path); }

    std::string participants, results, origin, participantsPath, resultsPath;

private:
    // A loaded machine (a sanitizer build beside others) may take its time.
    httplib::Client client() const
    {
        httplib::Client client(origin);
        client.set_read_timeout(60);
        client.set_write_timeout(60);
        return client;
    }

    pid_t m_pid = 0;
};

// Lays out the folders the server is started on and holds a session already run locally. The tests
// send that session's pieces over HTTP and compare what the server stored with the local files.
class ServeProcess : public ::testing::Test {
protected:
    ServeProcess()
    {
        for (const char* name : {"plans", "results", "site/page", "site/results"})
            fs::create_directories(folder.path(name));
        WriteBytes(folder.path("plans/fins.csv"), StudyPlanText);
        WriteBytes(folder.path("site/page/index.html"), "<!doctype html><title>session</title>");
        WriteBytes(folder.path("site/results/index.html"), "<!doctype html><title>results</title>");
        sent = RunOnThisMachine(folder, "P01");
    }

    Json session() const
    {
        return {{"participant", "P01"}, {"plan", "fins.csv"}, {"client", "tab-1"}, {"sidecar", sent.sidecar}};
    }
    Json line(std::int64_t place) const
    {
        return {{"participant", "P01"}, {"plan", "fins.csv"}, {"client", "tab-1"}, {"place", place},
                {"line", sent.lines[static_cast<std::size_t>(place - 1)]}};
    }

    TemporaryFolder folder;
    BrowserSession sent;
};

// The links carry the tokens; the participants' one opens the session page
// with its options, and every page carries the policy.
TEST_F(ServeProcess, PrintsLinksThatLeadToThePages)
{
    RunningServer server(folder);
    ASSERT_FALSE(server.participants.empty());
    EXPECT_TRUE(server.participants.starts_with("http://127.0.0.1:"));
    // The client does not follow redirects unless told to, so the 302 itself is seen. Its Location
    // is relative and resolves against the participants' path, which keeps the token in the
    // address.
    const auto redirect = server.get(server.participantsPath + "?plan=fins.csv&participant=P01");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 302);
    EXPECT_EQ(redirect->get_header_value("Location"), "page/?plan=fins.csv&participant=P01");
    const auto page = server.get(server.participantsPath + "page/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<!doctype html><title>session</title>");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    const auto plan = server.get(server.participantsPath + "plans/fins.csv");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->body, StudyPlanText);
    const auto researcher = server.get(server.resultsPath);
    ASSERT_TRUE(researcher);
    EXPECT_EQ(researcher->body, "<!doctype html><title>results</title>");

    // The same links after a restart.
    const std::string participants = server.participants;
    // Status 0 shows that the server handled SIGTERM and ended normally; dying of the signal would
    // give -15.
    EXPECT_EQ(server.stop(SIGTERM), 0);
    RunningServer again(folder);
    // The port may differ after the restart, so the links are compared from /p/ onwards.
    EXPECT_EQ(again.participants.substr(again.participants.find("/p/")), participants.substr(participants.find("/p/")));
}

// Wrong tokens, paths outside the site, bodies over the limit and lines the
// session could not have written are refused, and no file changes.
TEST_F(ServeProcess, RefusesWhatIsNotTheStudysAndWritesNothing)
{
    RunningServer server(folder);
    // An open session with one stored line gives the refused requests files they could alter, and
    // makes place 2 the next one due.
    ASSERT_EQ(server.post(server.participantsPath + "api/session", session())->status, 200);
    ASSERT_EQ(server.post(server.participantsPath + "api/line", line(1))->status, 200);
    const auto before = FilesIn(folder.path("results"));
    const std::string p = server.participantsPath;
    const std::string r = server.resultsPath;
    const std::string wrongP = "/p/" + std::string(32, '0') + "/";
    const std::string wrongR = "/r/" + std::string(32, '0') + "/";

    struct Get {
        std::string path;
        int status;
    };
    // Besides wrong tokens, the cases cover a real token short of its last character, the
    // researcher's routes asked for under the participants' token, and climbs out of a folder with
    // both plain and encoded slashes. A refusal is 404 in each case, whether or not the file
    // exists.
    for (const Get& c : std::vector<Get>{
             {wrongP + "page/", 404},
             {wrongR + "api/sessions", 404},
             {"/p/" + server.participantsPath.substr(3, 31) + "/page/", 404},
             {p + "../../etc/passwd", 404},
             {p + "page/../../r/" + r.substr(3) + "api/sessions", 404},
             {p + "plans/../results/.mlstim-serve-tokens", 404},
             {p + "plans/.mlstim-serve-tokens", 404},
             {p + "results/", 404},
             {p + "api/sessions", 404},
             {r + "files/.mlstim-serve-tokens", 404},
             {r + "files/..%2F.mlstim-serve-tokens", 404},
             {r + "analysis/../.mlstim-serve-tokens", 404},
             {"/", 404},
         }) {
        SCOPED_TRACE(c.path);
        const auto answer = server.get(c.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // The error page must not repeat the participants' token, even where the requested path
        // contained it.
        EXPECT_EQ(answer->body.find(server.participantsPath.substr(3, 32)), std::string::npos);
    }

    Json otherParticipant = line(2);
    // The request still names P01 while its row says P02, so the refusal has to come from reading
    // the row itself.
    std::string row = otherParticipant["line"];
    row.replace(row.find("P01"), 3, "P02");
    otherParticipant["line"] = row;
    // Takes the body by value, so the change stays in the copy.
    const auto with = [](Json body, const char* key, const Json& value) {
        body[key] = value;
        return body;
    };
    Json huge = line(2);
    huge["line"] = std::string(2 * 1024 * 1024, 'x');
    struct Post {
        const char* what;
        std::string path;
        Json body;
        int status;
    };
    // Each body departs from an acceptable request in one respect, so the status can be put down
    // to that. The wrong-token cases carry valid bodies, and tab-2 sends the correct next line of
    // a session that tab-1 opened.
    for (const Post& c : std::vector<Post>{
             {"a wrong token", wrongP + "api/line", line(2), 404},
             {"a wrong token opening a session", wrongP + "api/session", session(), 404},
             {"another participant's row", p + "api/line", otherParticipant, 422},
             {"the first line again at the next place", p + "api/line", with(line(1), "place", 2), 422},
             {"a body over the limit", p + "api/line", huge, 413},
             {"a field missing", p + "api/line", Json{{"participant", "P01"}}, 400},
             {"another browser", p + "api/line", with(line(2), "client", "tab-2"), 409},
         }) {
        SCOPED_TRACE(c.what);
        const auto answer = server.post(c.path, c.body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 422) {
            EXPECT_NE(Json::parse(answer->body)["error"].get<std::string>().find("P01.fins.journal.csv: line 3"),
                      std::string::npos)
                << answer->body;
        }
        if (c.status == 413) {
            EXPECT_NE(answer->body.find("The request is too large"), std::string::npos) << answer->body;
        }
    }
    EXPECT_EQ(FilesIn(folder.path("results")), before);
    // The same line is acknowledged again without being written twice.
    const auto again = server.post(server.participantsPath + "api/line", line(1));
    // The count stays at 1, so a browser that missed an answer can repeat the line.
    EXPECT_EQ(Json::parse(again->body)["stored"], 1);
    EXPECT_EQ(FilesIn(folder.path("results")), before);
}

// A server killed part-way keeps every line it acknowledged; started again,
// it takes the rest, each once, and the researcher's page lists and hands
// out the session's files.
TEST_F(ServeProcess, AKilledServerKeepsEveryAcknowledgedLine)
{
    auto server = std::make_unique<RunningServer>(folder);
    ASSERT_EQ(server->post(server->participantsPath + "api/session", session())->status, 200);
    for (std::int64_t place = 1; place <= 3; ++place)
        ASSERT_EQ(server->post(server->participantsPath + "api/line", line(place))->status, 200);
    // SIGKILL cannot be caught, so the server gets no chance to flush anything on the way out: a
    // line must have left the process before its 200 was sent.
    EXPECT_EQ(server->stop(SIGKILL), -SIGKILL);

    // The new server is constructed before the old object is destroyed. That is harmless as the
    // old one was stopped above and its pid is 0.
    server = std::make_unique<RunningServer>(folder);
    const auto stored = server->get(server->participantsPath + "api/session?participant=P01&plan=fins.csv");
    ASSERT_TRUE(stored);
    // The new process can know this count only from what the killed one left on disk.
    EXPECT_EQ(Json::parse(stored->body)["stored"], 3);
    // The browser sends again what it did not hear acknowledged, and the rest.
    for (std::int64_t place = 3; place <= static_cast<std::int64_t>(sent.lines.size()); ++place)
        ASSERT_EQ(server->post(server->participantsPath + "api/line", line(place))->status, 200) << place;
    const Json finish{{"participant", "P01"}, {"plan", "fins.csv"}, {"client", "tab-1"}, {"sidecar", sent.finished}};
    ASSERT_EQ(server->post(server->participantsPath + "api/finish", finish)->status, 200);

    const auto listed = server->get(server->resultsPath + "api/sessions");
    ASSERT_TRUE(listed);
    const Json sessions = Json::parse(listed->body)["sessions"];
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["rated"], 4);
    EXPECT_EQ(sessions[0]["finished"], true);
    const auto journal = server->get(server->resultsPath + "files/P01.fins.journal.csv");
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->body, sent.journal);
    // The name is given twice: plainly, and in the extended UTF-8 form that can also carry names
    // outside ASCII.
    EXPECT_EQ(journal->get_header_value("Content-Disposition"),
              "attachment; filename=\"P01.fins.journal.csv\"; filename*=UTF-8''P01.fins.journal.csv");
    const auto zip = server->get(server->resultsPath + "api/zip");
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->get_header_value("Content-Type"), "application/zip");
    // Zip archives begin with the letters PK.
    EXPECT_TRUE(zip->body.starts_with("PK"));
    EXPECT_EQ(server->stop(SIGTERM), 0);
    EXPECT_EQ(ReadBytes(folder.path("results/P01.fins.journal.csv")), sent.journal);
    EXPECT_EQ(ReadBytes(folder.path("results/P01.fins.json")), sent.finishedFile);
    EXPECT_EQ(ReadBytes(folder.path("results/P01.fins.csv")), sent.table);
}

} // namespace
} // namespace mlstim
