// Links planted at any name of a path, not only its last: every writer,
// folder operation and reader of the file layer follows a link at a folder
// of the path only when it belongs to the user or to the owner of the folder
// holding it, and anything else leaves the folder the link points at exactly
// as it was.
//
// "Another user" is 65534, whose links a forked child makes in a shared
// sticky folder; those cases, and the folder owner's, run only as root.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/append_file.h"
#include "files/file_write.h"
#include "files/read_file.h"
#include "language/language.h"
#include "tests/planted_files.h"

namespace fs = std::filesystem;

namespace mlstim {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::InChild;
using testing::Nobody;
using testing::Precious;
using testing::Tree;

// Who made the link, and so whether it may be followed.
enum class Owner { Me, FolderOwner, AnotherUser };
const char* NameOf(Owner owner)
{
    switch (owner) {
    case Owner::Me:
        return "my link";
    case Owner::FolderOwner:
        return "the folder owner's link";
    case Owner::AnotherUser:
        return "another user's link";
    }
    return "";
}

// Where the link stands in the path the operation is given.
enum class Position { LastName, LastFolder, MiddleFolder, FirstFolder };
const char* NameOf(Position position)
{
    switch (position) {
    case Position::LastName:
        return "at the last name";
    case Position::LastFolder:
        return "at the last folder";
    case Position::MiddleFolder:
        return "at a middle folder";
    case Position::FirstFolder:
        return "at the first folder of a relative path";
    }
    return "";
}

class PathLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "mlstim-path-links-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        shared = root / "shared";
        victim = root / "victim";
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        previous = fs::current_path();
    }
    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(root);
    }

    // A fresh shared folder (sticky and open to all, as /tmp is, owned by
    // the folder owner when the link is theirs) and the user's own folder the
    // link points at, holding name and inner/name. Then the link, and the
    // path that goes through it to name: with the link at the first folder,
    // a relative path from the shared folder, which becomes the current one.
    // Nothing when the link's owner cannot be taken here.
    std::optional<fs::path> plant(Position position, Owner owner, const std::string& name)
    {
        fs::current_path(previous);
        fs::remove_all(shared);
        fs::remove_all(victim);
        fs::create_directories(victim / "inner");
        fs::create_directory(shared);
        std::ofstream(victim / "out.csv", std::ios::binary) << Precious;
        std::ofstream(victim / "inner" / "out.csv", std::ios::binary) << Precious;
        ::chmod(victim.c_str(), 0700);
        ::chmod(shared.c_str(), 01777);
        if (owner != Owner::Me && ::geteuid() != 0)
            return std::nullopt;
        if (owner == Owner::FolderOwner && ::chown(shared.c_str(), Nobody, Nobody) != 0)
            return std::nullopt;

        const bool lastName = position == Position::LastName;
        const fs::path target = lastName ? victim / name : victim;
        const fs::path link = shared / (lastName ? name : "ana");
        const bool planted = owner == Owner::Me
            ? ::symlink(target.c_str(), link.c_str()) == 0
            : InChild(true, [&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }) == 0;
        if (!planted)
            return std::nullopt;
        switch (position) {
        case Position::LastName:
            return link;
        case Position::LastFolder:
            return link / name;
        case Position::MiddleFolder:
            return link / "inner" / name;
        case Position::FirstFolder:
            fs::current_path(shared);
            return fs::path("ana") / name;
        }
        return std::nullopt;
    }

    // The folder of the victim's that the path reaches through the link.
    fs::path reached(Position position) const
    {
        return position == Position::MiddleFolder ? victim / "inner" : victim;
    }

    fs::path root;
    fs::path shared;
    fs::path victim;
    fs::path previous;
};

// What an operation does with the link: follows it (the change lands in the
// user's folder), refuses (nothing changes), or acts on the name itself (a
// link replaced by a new file, or removed), leaving its target as it was.
enum class Outcome { Followed, Refused, OnTheName };

struct Operation {
    const char* what;
    std::string name; // the last name of the path it is given
    std::function<void(const std::string& path)> run;
    // Whether the change the operation makes is in the folder.
    std::function<bool(const fs::path& folder)> changed;
    // What it does with a link at the last name; a link at a folder is
    // followed or refused by the owner rule.
    Outcome atLastName;
    // Whether its refusal says that a planted link was not followed (the
    // writers' creation failure and a rename's error number do not).
    bool saysWhy;
};

TEST_F(PathLinks, EveryOperationFollowsALinkAtAnyFolderOnlyUnderTheOwnerRule)
{
    const auto holdsNew = [](const fs::path& folder) { return Contents(folder / "out.csv") == "new"; };
    const std::vector<Operation> operations = {
        {"the safe writer", "out.csv", [](const std::string& path) { WriteFileSafely(path, Bytes("new")); }, holdsNew,
         Outcome::OnTheName, false},
        {"the user's writer", "out.csv", [](const std::string& path) { WriteUserFileSafely(path, Bytes("new")); },
         holdsNew, Outcome::Followed, false},
        {"a batch", "out.csv",
         [](const std::string& path) {
             SafeFileBatch batch;
             batch.add(path, Bytes("new"));
             batch.commit();
         },
         holdsNew, Outcome::OnTheName, false},
        {"a new append file", "new.csv", [](const std::string& path) { AppendFile::Create(path, "header\n"); },
         [](const fs::path& folder) { return Contents(folder / "new.csv") == "header\n"; }, Outcome::Refused,
         true},
        {"an append file opened", "out.csv", [](const std::string& path) { AppendFile::Open(path).append("row\n"); },
         [](const fs::path& folder) { return Contents(folder / "out.csv") == Precious + "row\n"; },
         Outcome::Refused, true},
        {"making folders", "made", [](const std::string& path) { MakeFolders(path + "/below"); },
         [](const fs::path& folder) { return fs::is_directory(folder / "made" / "below"); }, Outcome::Followed,
         true},
        {"renaming a file", "out.csv",
         [](const std::string& path) {
             if (const int error = RenameWithoutReplacing(path, path + ".moved"); error != 0)
                 throw Error(std::strerror(error));
         },
         [](const fs::path& folder) { return fs::exists(folder / "out.csv.moved"); },
         Outcome::OnTheName, false},
    };
    const Position positions[] = {Position::LastName, Position::LastFolder, Position::MiddleFolder,
                                  Position::FirstFolder};
    for (const Operation& operation : operations) {
        for (const Position position : positions) {
            for (const Owner owner : {Owner::Me, Owner::FolderOwner, Owner::AnotherUser}) {
                SCOPED_TRACE(std::string(operation.what) + ", " + NameOf(owner) + " " + NameOf(position));
                const std::optional<fs::path> path = plant(position, owner, operation.name);
                if (!path) {
                    EXPECT_NE(::geteuid(), 0u) << "the link could not be planted";
                    continue;
                }
                const std::map<std::string, std::string> before = Tree(victim);
                std::string refusal;
                try {
                    operation.run(path->string());
                } catch (const Error& error) {
                    refusal = error.message().empty() ? "(no message)" : error.message();
                }

                const Outcome expected = position == Position::LastName && operation.atLastName != Outcome::Followed
                    ? operation.atLastName
                    : owner == Owner::AnotherUser ? Outcome::Refused
                                                  : Outcome::Followed;
                switch (expected) {
                case Outcome::Followed:
                    EXPECT_EQ(refusal, "");
                    EXPECT_TRUE(operation.changed(reached(position))) << "the link was not followed";
                    break;
                case Outcome::Refused:
                    EXPECT_NE(refusal, "");
                    EXPECT_EQ(Tree(victim), before);
                    // A planted folder link is said to be one, where the
                    // error has words of its own.
                    if (position != Position::LastName && operation.saysWhy) {
                        EXPECT_NE(refusal.find("シンボリックリンク"), std::string::npos) << refusal;
                    }
                    break;
                case Outcome::OnTheName:
                    EXPECT_EQ(refusal, "");
                    EXPECT_EQ(Tree(victim), before);
                    EXPECT_FALSE(fs::is_symlink(*path));
                    break;
                }
            }
        }
    }
}

// Reading follows the same rule: at a folder of the path always, and at the
// last name when the user named the file (a plan, an analysis's input); a
// file the program names itself is never read through a link there.
TEST_F(PathLinks, ReadersFollowOnlyTheUsersAndTheFolderOwnersLinks)
{
    for (const AtLink links : {AtLink::Follow, AtLink::Refuse}) {
        for (const Position position : {Position::LastName, Position::LastFolder, Position::FirstFolder}) {
            for (const Owner owner : {Owner::Me, Owner::FolderOwner, Owner::AnotherUser}) {
                SCOPED_TRACE(std::string(links == AtLink::Follow ? "a file the user named, " : "the program's file, ")
                             + NameOf(owner) + " " + NameOf(position));
                const std::optional<fs::path> path = plant(position, owner, "out.csv");
                if (!path) {
                    EXPECT_NE(::geteuid(), 0u) << "the link could not be planted";
                    continue;
                }
                const bool read = (position != Position::LastName || links == AtLink::Follow)
                    && owner != Owner::AnotherUser;
                try {
                    EXPECT_EQ(ReadWholeFile(path->string(), links), Precious);
                    EXPECT_TRUE(read) << "read through the link";
                } catch (const FileError& error) {
                    EXPECT_FALSE(read) << error.message();
                    EXPECT_NE(error.reason().find("シンボリックリンク"), std::string::npos) << error.message();
                }
            }
        }
    }
}

// The refusal is said in the user's language, by readers and folder
// operations alike.
TEST_F(PathLinks, TheRefusalSpeaksTheUsersLanguage)
{
    const std::optional<fs::path> path = plant(Position::LastFolder, Owner::AnotherUser, "out.csv");
    if (!path)
        GTEST_SKIP() << "needs root to plant another user's link";
    const std::function<void()> operations[] = {
        [&] { ReadWholeFile(path->string(), AtLink::Follow); },
        [&] { MakeFolders((path->parent_path() / "made").string()); },
    };
    for (const Language language : {Language::Japanese, Language::English}) {
        SetLanguage(language);
        for (const auto& operation : operations) {
            SCOPED_TRACE(::testing::Message() << "operation " << (&operation - operations) << ", language "
                                            << static_cast<int>(language));
            try {
                operation();
                ADD_FAILURE() << "not refused";
            } catch (const FileError& error) {
                EXPECT_EQ(error.reason(), language == Language::English
                                              ? "the path goes through a symbolic link that another user planted, "
                                                "which is not followed"
                                              : "他のユーザーが置いたシンボリックリンクを通るパスです（そのリンクはたどりません）");
            }
        }
    }
    SetLanguage(Language::Japanese);
    EXPECT_FALSE(fs::exists(victim / "made"));
}

// A chain of the user's links, relative and absolute, through folders and
// "..", is walked as the system would walk it; a chain that never ends is
// refused rather than followed for ever.
TEST_F(PathLinks, ChainsOfLinksAreWalkedAsTheSystemWalksThem)
{
    fs::create_directories(root / "a" / "b");
    std::ofstream(root / "a" / "b" / "file.csv", std::ios::binary) << "bytes";
    fs::create_directory_symlink("a/b", root / "direct");
    fs::create_directory_symlink(root / "direct", root / "absolute");
    fs::create_directory_symlink("../b/..", root / "a" / "b" / "up");
    fs::create_symlink("file.csv", root / "a" / "b" / "named.csv");
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    const struct {
        std::string path; // under root
        bool read;
    } cases[] = {
        {"direct/file.csv", true},        {"absolute/file.csv", true}, {"absolute/up/b/file.csv", true},
        {"direct/../a/b/file.csv", false}, {"absolute/named.csv", true}, {"loop1/file.csv", false},
        {"loop1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> bytes = [&]() -> std::optional<std::string> {
            try {
                return ReadWholeFile((root / c.path).string(), AtLink::Follow);
            } catch (const FileError&) {
                return std::nullopt;
            }
        }();
        EXPECT_EQ(bytes.has_value(), c.read);
        EXPECT_EQ(bytes.value_or("bytes"), "bytes");
        // The system's own walk agrees.
        std::error_code ignored;
        EXPECT_EQ(fs::exists(root / c.path, ignored), c.read);
    }
}

} // namespace
} // namespace mlstim
