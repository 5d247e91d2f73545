// Links and pipes planted where the programs write or read: a file the
// program names in an output folder never follows a link, whoever made it; a
// path the user typed follows only the user's own links (or the folder
// owner's); an existing file opened to read or to add to is never a link or
// a pipe, and a pipe there is refused at once, not waited on.
//
// The link of "another user" is made by a forked child that becomes the
// unprivileged user 65534; those cases run only when the tests run as root.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "experiment/design/plan.h"
#include "experiment/run/rating_row.h"
#include "experiment/records/results_reader.h"
#include "experiment/run/session_files.h"
#include "experiment/records/sidecar.h"
#include "files/append_file.h"
#include "files/file_write.h"
#include "files/read_file.h"
#include "tests/planted_files.h"
#include "tests/results_fixture.h"

namespace fs = std::filesystem;

// This executable is linked with -Wl,--wrap=openat: an open that would make
// a new file (O_EXCL) under the name set here, in whatever folder, runs the
// action first, as another process could between the program's look at the
// name and its open.
namespace {
std::string g_beforeMaking;
std::function<void()> g_action;
} // namespace

extern "C" {
int __real_openat(int folder, const char* name, int flags, ...);
int __wrap_openat(int folder, const char* name, int flags, ...)
{
    int mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, int);
        va_end(arguments);
    }
    if ((flags & O_EXCL) != 0 && g_action && name == g_beforeMaking) {
        const std::function<void()> action = std::exchange(g_action, nullptr);
        action();
    }
    return __real_openat(folder, name, flags, mode);
}
}

namespace mlstim {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::InChild;
using testing::Nobody;
using testing::Precious;
using testing::Tree;

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the program with the arguments, its output thrown away; its exit
// status (124 when it ran for a minute), or -1 when it did not exit.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string command = "timeout 60 " + Quote(program);
    for (const std::string& argument : arguments)
        command += " " + Quote(argument);
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class Owner { Me, AnotherUser };

class LinkSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "mlstim-links-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        output = root / "shared";
        victim = root / "victim";
        ASSERT_NO_FATAL_FAILURE(freshOutput());
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    }
    void TearDown() override { fs::remove_all(root); }

    // An empty output folder, shared as /tmp is (anyone may add a file, and
    // only a file's owner, or the folder's, may remove it), and the file a
    // planted link points at, one only its owner may read, as it was.
    void freshOutput() const
    {
        fs::remove_all(output);
        fs::create_directory(output);
        ASSERT_EQ(::chmod(output.c_str(), 01777), 0);
        std::ofstream(victim, std::ios::binary) << Precious;
    }

    // A link to the victim at the name in the output folder, made by the
    // owner; false when that owner cannot make it here.
    bool plant(const std::string& name, Owner owner) const
    {
        const fs::path link = output / name;
        if (owner == Owner::Me)
            return ::symlink(victim.c_str(), link.c_str()) == 0;
        if (::geteuid() != 0)
            return false;
        return InChild(true, [&] { return ::symlink(victim.c_str(), link.c_str()) == 0 ? 0 : 1; }) == 0;
    }

    static std::vector<Owner> Owners() { return {Owner::Me, Owner::AnotherUser}; }
    static const char* NameOf(Owner owner) { return owner == Owner::Me ? "my link" : "another user's link"; }

    fs::path root;
    fs::path output;
    fs::path victim;
};

// What the program does at a planted name: replace the link with a file of
// its own, or refuse and leave the link as it is.
enum class Outcome { Replaced, Refused };

struct NamedFile {
    const char* what;
    std::string name; // in the output folder
    // Writes the file; true when the writer reported success.
    std::function<bool(const fs::path& output, const fs::path& root)> write;
    Outcome outcome;
};

bool Succeeds(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const Error&) {
        return false;
    }
}

void WritePlan(const fs::path& path)
{
    std::ofstream(path, std::ios::binary) << "kind,fin-angle\ninward,30\n";
}

TEST_F(LinkSafety, NamesTheProgramChoosesReplaceAPlantedLinkAndNeverItsTarget)
{
    const std::vector<NamedFile> files = {
        {"the safe writer", "summary.csv",
         [](const fs::path& output, const fs::path&) {
             return Succeeds([&] { WriteFileSafely(output / "summary.csv", Bytes("new")); });
         },
         Outcome::Replaced},
        {"a batch", "2-inward.png",
         [](const fs::path& output, const fs::path&) {
             return Succeeds([&] {
                 SafeFileBatch batch;
                 batch.add(output / "2-inward.png", Bytes("new"));
                 batch.commit();
             });
         },
         Outcome::Replaced},
        {"a new append file", "P01.plan.csv",
         [](const fs::path& output, const fs::path&) {
             return Succeeds([&] { AppendFile::Create(output / "P01.plan.csv", "header\n"); });
         },
         Outcome::Refused},
        {"an append file opened to add to it", "P01.plan.csv",
         [](const fs::path& output, const fs::path&) {
             return Succeeds([&] { AppendFile::Open(output / "P01.plan.csv").append("row\n"); });
         },
         Outcome::Refused},
        {"mlstim-render's batch image", "2-inward.png",
         [](const fs::path& output, const fs::path& root) {
             WritePlan(root / "plan.csv");
             return RunProgram(MLSTIM_RENDER, {"--plan", root / "plan.csv", "--output-dir", output}) == 0;
         },
         Outcome::Replaced},
        {"mlstim-render's manifest", "manifest.csv",
         [](const fs::path& output, const fs::path& root) {
             WritePlan(root / "plan.csv");
             return RunProgram(MLSTIM_RENDER, {"--plan", root / "plan.csv", "--output-dir", output}) == 0;
         },
         Outcome::Replaced},
#ifdef MLSTIM_ANALYZE
        {"mlstim-analyze's summary", "conditions.csv",
         [](const fs::path& output, const fs::path& root) {
             testing::WriteResults(root / "P01.plan.csv", {testing::Rating("P01", 1, "inward", {}, 3)});
             return RunProgram(MLSTIM_ANALYZE, {root / "P01.plan.csv", "--output-dir", output}) == 0;
         },
         Outcome::Replaced},
#endif
    };
    for (const NamedFile& file : files) {
        for (const Owner owner : Owners()) {
            SCOPED_TRACE(std::string(file.what) + ", " + NameOf(owner));
            ASSERT_NO_FATAL_FAILURE(freshOutput());
            if (!plant(file.name, owner)) {
                EXPECT_NE(::geteuid(), 0u) << "the link could not be planted";
                continue; // another user's link needs root to make
            }
            const bool written = file.write(output, root);

            EXPECT_EQ(Contents(victim), Precious);
            const fs::file_status status = fs::symlink_status(output / file.name);
            if (file.outcome == Outcome::Replaced) {
                EXPECT_TRUE(written);
                EXPECT_TRUE(fs::is_regular_file(status)) << "the link was not replaced";
            } else {
                EXPECT_FALSE(written);
                EXPECT_TRUE(fs::is_symlink(status));
            }
        }
    }
}

// The session's own files, each planted as a link before a session starts
// or resumes: a file the session writes whole (the ratings table, a torn
// line's copy) replaces the link; one it reads or adds to (the journal, the
// sidecar, or at the table's name the results file of the earlier layout)
// is refused, saying it is a link rather than another session's file.
TEST_F(LinkSafety, TheSessionsOwnFilesNeverReachAPlantedLinksTarget)
{
    // What the output folder holds when the link is planted: nothing (a new
    // session starts), a session with one rating to resume, or that session
    // whose journal ends in a torn line, whose copy the resume keeps aside
    // under the name the line's offset gives.
    enum class Before { Nothing, ARating, ATornLine };
    struct SessionFile {
        const char* what;
        std::string name; // a torn line's copy: the offset is added
        Before before;
        Outcome outcome;
    };
    const std::vector<SessionFile> files = {
        {"the ratings table, at a new session", "P01.plan.csv", Before::Nothing, Outcome::Refused},
        {"the ratings table, at a resumed session", "P01.plan.csv", Before::ARating, Outcome::Replaced},
        {"the sidecar, at a new session", "P01.plan.json", Before::Nothing, Outcome::Refused},
        {"the sidecar, at a resumed session", "P01.plan.json", Before::ARating, Outcome::Refused},
        {"the journal, at a new session", "P01.plan.journal.csv", Before::Nothing, Outcome::Refused},
        {"the journal, at a resumed session", "P01.plan.journal.csv", Before::ARating, Outcome::Refused},
        {"a torn line's copy", "P01.plan.journal.csv.torn-", Before::ATornLine, Outcome::Replaced},
    };
    WritePlan(root / "plan.csv");
    const Plan plan = ReadPlan(root / "plan.csv");
    SessionRequest request;
    request.participant = "P01";
    request.outputDir = output;
    request.seed = 1;
    request.pixelPitchMm = 0.25;
    request.viewingDistanceCm = 57;
    for (const SessionFile& file : files) {
        for (const Owner owner : Owners()) {
            SCOPED_TRACE(std::string(file.what) + ", " + NameOf(owner));
            ASSERT_NO_FATAL_FAILURE(freshOutput());
            std::string name = file.name;
            if (file.before != Before::Nothing) {
                OpenSession session = StartSession(plan, request);
                const auto now = std::chrono::system_clock::now();
                RecordRow(session, MakeRatingRow(plan, session, 0, 4, 700, now));
                SettleTable(session);
            }
            if (file.before == Before::ATornLine) {
                const fs::path journal = output / "P01.plan.journal.csv";
                name += std::to_string(fs::file_size(journal));
                std::ofstream(journal, std::ios::binary | std::ios::app) << "P01,plan.csv,1,2,";
            }
            fs::remove(output / name);
            if (!plant(name, owner)) {
                EXPECT_NE(::geteuid(), 0u) << "the link could not be planted";
                continue;
            }
            std::string refusal;
            try {
                StartSession(plan, request);
            } catch (const Error& error) {
                refusal = error.message();
            }

            EXPECT_EQ(Contents(victim), Precious);
            const fs::file_status status = fs::symlink_status(output / name);
            if (file.outcome == Outcome::Replaced) {
                EXPECT_EQ(refusal, "");
                EXPECT_TRUE(fs::is_regular_file(status)) << "the link was not replaced";
            } else {
                EXPECT_NE(refusal.find("シンボリックリンク"), std::string::npos) << refusal;
                EXPECT_EQ(refusal.find("使用中"), std::string::npos) << refusal;
                EXPECT_TRUE(fs::is_symlink(status));
            }
        }
    }
}

// A link that appears at the journal's name after the session looked and
// found none, just before it makes the journal: the session is refused
// saying a link is there, not that another session holds the journal.
TEST_F(LinkSafety, ALinkPlantedJustBeforeTheJournalIsMadeIsSaidToBeALink)
{
    WritePlan(root / "plan.csv");
    const Plan plan = ReadPlan(root / "plan.csv");
    SessionRequest request;
    request.participant = "P01";
    request.outputDir = output;
    request.pixelPitchMm = 0.25;
    request.viewingDistanceCm = 57;
    for (const Owner owner : Owners()) {
        SCOPED_TRACE(NameOf(owner));
        fs::remove_all(output);
        fs::create_directory(output);
        ASSERT_EQ(::chmod(output.c_str(), 01777), 0);
        if (owner == Owner::AnotherUser && ::geteuid() != 0)
            continue; // another user's link needs root to make
        bool planted = false;
        g_beforeMaking = "P01.plan.journal.csv";
        g_action = [&] { planted = plant("P01.plan.journal.csv", owner); };
        std::string refusal;
        try {
            StartSession(plan, request);
        } catch (const SessionRefused& error) {
            refusal = error.message();
        }
        g_action = nullptr;
        ASSERT_TRUE(planted) << "the session made no journal";
        EXPECT_NE(refusal.find("シンボリックリンク"), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find("使用中"), std::string::npos) << refusal;
        EXPECT_TRUE(fs::is_symlink(output / "P01.plan.journal.csv"));
        EXPECT_FALSE(fs::exists(output / "P01.plan.json")) << "the session went on";
        EXPECT_EQ(Contents(victim), Precious);
    }
}

// The path the user typed: their own link (or the folder owner's) is
// followed, as they meant it; another user's link in a shared folder is the
// creation failure, and what it points at stays as it was.
TEST_F(LinkSafety, APathTheUserTypedFollowsOnlyTheirOwnLinks)
{
    struct Writer {
        const char* what;
        std::function<bool(const fs::path& path)> write;
    };
    const Writer writers[] = {
        {"the user's writer",
         [](const fs::path& path) {
             try {
                 WriteUserFileSafely(path, Bytes("new"));
                 return true;
             } catch (const EFCreateError& error) {
                 EXPECT_EQ(error.message(), "ファイル " + path.string() + " を作成できません");
                 return false;
             }
         }},
        {"mlstim-render -o", [](const fs::path& path) { return RunProgram(MLSTIM_RENDER, {"-o", path}) == 0; }},
        {"mlstim-render --comparison-output",
         [](const fs::path& path) { return RunProgram(MLSTIM_RENDER, {"--comparison-output", path}) == 0; }},
    };
    for (const Writer& writer : writers) {
        for (const Owner owner : Owners()) {
            SCOPED_TRACE(std::string(writer.what) + ", " + NameOf(owner));
            std::ofstream(victim, std::ios::binary) << Precious;
            const fs::path link = output / "saved.bmp";
            fs::remove(link);
            if (!plant("saved.bmp", owner)) {
                EXPECT_NE(::geteuid(), 0u) << "the link could not be planted";
                continue;
            }
            const bool written = writer.write(link);
            EXPECT_TRUE(fs::is_symlink(link));
            if (owner == Owner::Me) {
                EXPECT_TRUE(written);
                EXPECT_NE(Contents(victim), Precious) << "the user's own link was not followed";
            } else {
                EXPECT_FALSE(written);
                EXPECT_EQ(Contents(victim), Precious);
            }
        }
    }
}

// A link in a folder of the link's owner is that owner's choice, and is
// followed for anyone who writes there.
TEST_F(LinkSafety, TheFolderOwnersLinkIsFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder and the link to another user";
    const fs::path theirs = root / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), Nobody, Nobody), 0);
    const fs::path link = theirs / "saved.bmp";
    ASSERT_EQ(InChild(true, [&] { return ::symlink(victim.c_str(), link.c_str()) == 0 ? 0 : 1; }), 0);
    WriteUserFileSafely(link, Bytes("new"));
    EXPECT_EQ(Contents(victim), "new");
}

// A folder link another user planted in a shared folder is gone through by
// no program, whatever part of the output path it stands at: the folder it
// points at (the user's own, holding an earlier analysis) keeps every file
// as it was, and the program fails instead. The user's own link there is
// their choice, and is followed.
TEST_F(LinkSafety, NoProgramWritesThroughAFolderLinkAnotherUserPlanted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's link";
    struct Writer {
        const char* what;
        // Writes through the linked folder; true when it reported success.
        std::function<bool(const fs::path& linked, const fs::path& root)> write;
        // Whether the outcome is judged beyond the untouched folder: the
        // analysis puts its whole output folder in place at the name, and
        // what it does with a link there is the output folder's own rule.
        bool judged = true;
    };
    const std::vector<Writer> writers = {
        {"mlstim-render --output-dir",
         [](const fs::path& linked, const fs::path& root) {
             WritePlan(root / "plan.csv");
             return RunProgram(MLSTIM_RENDER, {"--plan", root / "plan.csv", "--output-dir", linked}) == 0;
         }},
        {"mlstim-render --output-dir below the link",
         [](const fs::path& linked, const fs::path& root) {
             WritePlan(root / "plan.csv");
             return RunProgram(MLSTIM_RENDER, {"--plan", root / "plan.csv", "--output-dir", linked / "images"}) == 0;
         }},
        {"mlstim-render -o", [](const fs::path& linked, const fs::path&) {
             return RunProgram(MLSTIM_RENDER, {"-o", linked / "report.html"}) == 0;
         }},
        {"a session", [](const fs::path& linked, const fs::path& root) {
             WritePlan(root / "plan.csv");
             SessionRequest request;
             request.participant = "P01";
             request.outputDir = linked;
             request.seed = 1;
             request.pixelPitchMm = 0.25;
             request.viewingDistanceCm = 57;
             return Succeeds([&] { StartSession(ReadPlan(root / "plan.csv"), request); });
         }},
#ifdef MLSTIM_ANALYZE
        {"mlstim-analyze --output-dir",
         [](const fs::path& linked, const fs::path& root) {
             testing::WriteResults(root / "P01.plan.csv", {testing::Rating("P01", 1, "inward", {}, 3)});
             return RunProgram(MLSTIM_ANALYZE, {root / "P01.plan.csv", "--output-dir", linked}) == 0;
         },
         false},
#endif
    };
    const fs::path mine = root / "analysis";
    for (const Writer& writer : writers) {
        for (const Owner owner : Owners()) {
            if (!writer.judged && owner == Owner::Me)
                continue;
            SCOPED_TRACE(std::string(writer.what) + ", " + NameOf(owner));
            ASSERT_NO_FATAL_FAILURE(freshOutput());
            fs::remove_all(mine);
            fs::create_directory(mine);
            for (const char* name : {"summary.csv", "group.png", "main-length.svg", "report.html"})
                std::ofstream(mine / name, std::ios::binary) << Precious;
            const fs::path linked = output / "ana";
            if (owner == Owner::Me)
                fs::create_directory_symlink(mine, linked);
            else
                ASSERT_EQ(InChild(true, [&] { return ::symlink(mine.c_str(), linked.c_str()) == 0 ? 0 : 1; }), 0);
            const std::map<std::string, std::string> before = Tree(mine);

            const bool written = writer.write(linked, root);
            if (owner == Owner::AnotherUser) {
                EXPECT_EQ(Tree(mine), before);
            } else {
                EXPECT_NE(Tree(mine), before) << "the user's own link was not followed";
            }
            if (writer.judged) {
                EXPECT_EQ(written, owner == Owner::Me);
                EXPECT_TRUE(fs::is_symlink(linked));
            }
        }
    }
}

// A plan or a results file the user names may be reached through their own
// link, at the file's name or at a folder; one that another user planted is
// refused at either place, saying so, and never read.
TEST_F(LinkSafety, InputsAreReadThroughTheUsersLinksOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's link";
    struct Input {
        const char* what;
        std::string name;
        std::function<void(const fs::path& folder)> make;
        std::function<void(const std::string& path)> read;
    };
    const Input inputs[] = {
        {"a plan", "plan.csv", [](const fs::path& folder) { WritePlan(folder / "plan.csv"); },
         [](const std::string& path) { ReadPlan(path); }},
        {"a results file", "P01.plan.csv",
         [](const fs::path& folder) {
             testing::WriteResults(folder / "P01.plan.csv", {testing::Rating("P01", 1, "inward", {}, 3)});
         },
         [](const std::string& path) { ReadResults(path, [](const ResultRow&, std::int64_t) {}); }},
    };
    const fs::path mine = root / "mine";
    for (const Input& input : inputs) {
        for (const bool atFolder : {false, true}) {
            for (const Owner owner : Owners()) {
                SCOPED_TRACE(std::string(input.what) + (atFolder ? ", a linked folder, " : ", a link, ")
                             + NameOf(owner));
                ASSERT_NO_FATAL_FAILURE(freshOutput());
                fs::remove_all(mine);
                fs::create_directory(mine);
                input.make(mine);
                const fs::path target = atFolder ? mine : mine / input.name;
                const fs::path link = output / (atFolder ? "linked" : input.name);
                if (owner == Owner::Me)
                    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
                else
                    ASSERT_EQ(InChild(true, [&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }), 0);
                std::string refusal;
                try {
                    input.read(atFolder ? (link / input.name).string() : link.string());
                } catch (const Error& error) {
                    refusal = error.message();
                }
                if (owner == Owner::Me)
                    EXPECT_EQ(refusal, "");
                else
                    EXPECT_NE(refusal.find("他のユーザーが置いたシンボリックリンク"), std::string::npos) << refusal;
            }
        }
    }
}

// An existing file read or added to is never a link nor anything but a
// regular file; a pipe there is refused at once, where opening it would
// wait for a writer that never comes.
// Files the program names (a sidecar, the journal it appends to) are never
// reached through a link; files the user names (a plan, the results files
// given to the analysis) may be links of theirs. A pipe is refused by all
// of them at once, never waited on.
TEST_F(LinkSafety, ReadersRefusePipesAndTheProgramsOwnFilesRefuseLinks)
{
    struct Reader {
        const char* what;
        std::function<void(const std::string& path)> read;
        bool followsLinks;
    };
    const Reader readers[] = {
        {"the sidecar", [](const std::string& path) { ReadSidecar(path); }, false},
        {"a results file", [](const std::string& path) { ReadResults(path, [](const ResultRow&, std::int64_t) {}); },
         true},
        {"a plan", [](const std::string& path) { ReadPlan(path); }, true},
        {"an append file", [](const std::string& path) { AppendFile::Open(path); }, false},
        {"a whole file", [](const std::string& path) { ReadWholeFile(path); }, false},
        {"the sidecar, if any", [](const std::string& path) { ReadSidecarIfAny(path); }, false},
        {"a whole file, if any", [](const std::string& path) { ReadWholeFileIfAny(path); }, false},
    };
    const fs::path pipe = output / "P01.plan.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path link = output / "link.json";
    fs::create_symlink(victim, link);
    for (const Reader& reader : readers) {
        for (const fs::path& path : {pipe, link}) {
            SCOPED_TRACE(std::string(reader.what) + " at " + path.filename().string());
            const bool refused = fs::is_fifo(path) || !reader.followsLinks;
            const int result = InChild(false, [&] {
                try {
                    reader.read(path);
                    return refused ? 1 : 0;
                } catch (const Error& error) {
                    const bool saysLink = error.message().find("シンボリックリンク") != std::string::npos;
                    if (!refused) // read through the link: the victim is no plan or results file
                        return saysLink ? 3 : 0;
                    const bool said = error.message().find(fs::is_fifo(path) ? "通常のファイルではありません"
                                                                              : "シンボリックリンク")
                        != std::string::npos;
                    return said ? 0 : 2;
                }
            });
            EXPECT_EQ(result, 0) << "1: read; 2: the message does not say why; 3: the user's link refused; 114: blocked";
        }
    }
    EXPECT_EQ(Contents(victim), Precious);
}

// A reader that asks for a file only if there is one finds nothing only
// where nothing is: a link, even one to nowhere, is refused as a link, not
// taken for a missing sidecar.
TEST_F(LinkSafety, OnlyNothingAtAPathIsNoFile)
{
    const fs::path file = output / "P01.plan.json";
    {
        std::ofstream out(file);
    }
    EXPECT_FALSE(ReadWholeFileIfAny((output / "P02.plan.json").string()));
    EXPECT_FALSE(ReadWholeFileIfAny((file / "inside.json").string())); // a file where a folder would be
    EXPECT_EQ(ReadWholeFileIfAny(file.string()), std::optional<std::string>(""));
    const fs::path dangling = output / "P03.plan.json";
    fs::create_symlink(output / "nowhere.json", dangling);
    try {
        ReadSidecarIfAny(dangling.string());
        ADD_FAILURE() << "a dangling link was read as no sidecar";
    } catch (const Error& error) {
        EXPECT_NE(error.message().find("シンボリックリンク"), std::string::npos) << error.message();
    }
}

#ifdef MLSTIM_ANALYZE
// A pipe where a results file's sidecar belongs: the analysis refuses the
// session as one whose sidecar does not read (or leaves it out when asked)
// instead of waiting on the pipe.
TEST_F(LinkSafety, APipeWhereTheSidecarBelongsDoesNotHoldTheAnalysis)
{
    testing::WriteResults(output / "P01.plan.csv", {testing::Rating("P01", 1, "inward", {}, 3)});
    ASSERT_EQ(::mkfifo((output / "P01.plan.json").c_str(), 0600), 0);
    const std::vector<std::pair<std::vector<std::string>, int>> runs{{{}, 1}, {{"--skip-faulty"}, 0}};
    for (const auto& [extra, status] : runs) {
        std::vector<std::string> arguments{(output / "P01.plan.csv").string(), "--output-dir",
                                           (root / "analysis").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        EXPECT_EQ(RunProgram(MLSTIM_ANALYZE, arguments), status) << "124: the analysis waited on the pipe";
    }
}
#endif

} // namespace
} // namespace mlstim
