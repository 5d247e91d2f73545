#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/file_write.h"
#include "language/language.h"

namespace fs = std::filesystem;

namespace mlstim {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t value)
{
    return std::vector<std::uint8_t>(size, value);
}

std::vector<std::uint8_t> Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class FileWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "mlstim-write-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    // Runs body in a child process, as the unprivileged user "nobody" when the
    // tests run as root, so that permissions really refuse. The child's exit
    // status is body's result.
    static int InChild(bool unprivileged, const std::function<int()>& body)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(99);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    fs::path folder;
};

TEST_F(FileWrite, CreatesAndReplacesWholeFiles)
{
    const fs::path target = folder / "stimulus.bmp";
    WriteFileSafely(target, Bytes(1000, 7));
    EXPECT_EQ(Contents(target), Bytes(1000, 7));

    {
        std::ofstream longer(target, std::ios::binary);
        longer << std::string(5000, 'x');
    }
    WriteFileSafely(target, Bytes(1000, 9));
    EXPECT_EQ(Contents(target), Bytes(1000, 9));
    EXPECT_EQ(Entries(folder), std::set<std::string>{"stimulus.bmp"});

    // A relative path and any extension are taken as they are.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    WriteFileSafely("plain.txt", Bytes(10, 1));
    fs::current_path(previous);
    EXPECT_EQ(Contents(folder / "plain.txt"), Bytes(10, 1));
}

TEST_F(FileWrite, CreationFailuresNameThePathAsTypedAndCreateNothing)
{
    fs::create_directory(folder / "sub");
    const std::string paths[] = {
        "",
        (folder / "missing" / "x.bmp").string(),
        (folder / "sub").string(),
        (folder / "sub").string() + "/",
        (folder / "missing" / "").string(),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        try {
            WriteFileSafely(path, Bytes(10, 1));
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(std::string(error.what()), "ファイル " + path + " を作成できません");
        }
        EXPECT_EQ(Entries(folder), std::set<std::string>{"sub"});
        EXPECT_TRUE(fs::is_empty(folder / "sub"));
    }
}

// The tools speak English on request (--lang en); the window never asks, and
// keeps the Japanese messages above.
TEST_F(FileWrite, CreationFailureInEnglishOnRequest)
{
    const std::string path = (folder / "missing" / "x.bmp").string();
    SetLanguage(Language::English);
    try {
        WriteFileSafely(path, Bytes(10, 1));
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.message(), "cannot create the file " + path);
    }
    SetLanguage(Language::Japanese);
}

// A new file has the mode a plain create gives; a replaced file keeps its
// own. The umask is fixed for each case and restored after.
TEST_F(FileWrite, ModeOfANewFileFollowsTheUmaskAndAReplacedOneIsKept)
{
    const struct {
        mode_t umask;
        mode_t existing; // 0: no file there before
        mode_t expected;
    } cases[] = {
        {022, 0, 0644}, {077, 0, 0600}, {0, 0, 0666}, {027, 0, 0640},
        {077, 0644, 0644}, {022, 0600, 0600}, {077, 0660, 0660}, {0, 0604, 0604},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << ", existing " << c.existing);
        const fs::path target = folder / "stimulus.bmp";
        fs::remove(target);
        if (c.existing != 0) {
            std::ofstream(target) << "old";
            ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
        }
        const mode_t previous = ::umask(c.umask);
        WriteFileSafely(target, Bytes(10, 1));
        ::umask(previous);
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.expected) << std::oct << (status.st_mode & 07777);
        EXPECT_EQ(Contents(target), Bytes(10, 1));
    }
}

// A replaced file keeps its mode only when it was the writer's own: one that
// someone else put at the name (set-ID, or open to everyone) gives the new
// file neither its owner nor its mode, which is then the mode any new file
// gets. The other user's files need root to make.
TEST_F(FileWrite, AReplacedFileOfAnotherUserBecomesTheWritersWithTheNewFileMode)
{
    const struct {
        uid_t owner; // the file there before
        mode_t mode;
        mode_t expected; // under umask 022
    } cases[] = {
        {0, 0600, 0600}, {0, 0640, 0640}, {65534, 04777, 0644}, {65534, 0666, 0644}, {65534, 0600, 0644},
    };
    const std::function<void(const fs::path&)> writers[] = {
        [](const fs::path& path) { WriteFileSafely(path, Bytes(10, 1)); },
        [](const fs::path& path) { WriteUserFileSafely(path, Bytes(10, 1)); },
        [](const fs::path& path) {
            SafeFileBatch batch;
            batch.add(path, Bytes(10, 1));
            batch.commit();
        },
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    for (const auto& write : writers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "writer " << (&write - writers) << ", owner " << c.owner << std::oct
                                            << ", mode " << c.mode);
            const fs::path target = folder / "report.html";
            fs::remove(target);
            std::ofstream(target) << "old";
            ASSERT_EQ(::chown(target.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
            const mode_t previous = ::umask(022);
            write(target);
            ::umask(previous);
            struct stat status {};
            ASSERT_EQ(::lstat(target.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, 0u);
            EXPECT_EQ(status.st_gid, ::getegid());
            EXPECT_EQ(status.st_mode & 07777, c.expected) << std::oct << (status.st_mode & 07777);
            EXPECT_EQ(Contents(target), Bytes(10, 1));
        }
    }
}

// The system reads a path only up to a NUL; writing the cut path would land
// the file where nobody asked for it.
TEST_F(FileWrite, PathWithANulIsRefusedWithTheWholePath)
{
    const std::string path = (folder / "a.bmp").string() + std::string(1, '\0') + "b";
    try {
        WriteFileSafely(path, Bytes(10, 1));
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.message(), "ファイル " + path + " を作成できません");
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

// Permissions must refuse for real, so these run as "nobody" under root.
TEST_F(FileWrite, ReadOnlyFileAndReadOnlyFolderAreRefused)
{
    const fs::path readOnly = folder / "kept.bmp";
    WriteFileSafely(readOnly, Bytes(100, 3));
    ::chmod(readOnly.c_str(), 0444);
    fs::create_directory(folder / "locked");
    ::chmod((folder / "locked").c_str(), 0555);
    ::chmod(folder.c_str(), 0777);

    for (const fs::path& path : {readOnly, folder / "locked" / "new.bmp"}) {
        SCOPED_TRACE(path);
        const int result = InChild(true, [&] {
            try {
                WriteFileSafely(path, Bytes(10, 1));
                return 1;
            } catch (const EFCreateError& error) {
                return std::string(error.what()) == "ファイル " + path.string() + " を作成できません" ? 0 : 2;
            }
        });
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(Contents(readOnly), Bytes(100, 3));
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"kept.bmp", "locked"}));
    EXPECT_TRUE(fs::is_empty(folder / "locked"));
}

TEST_F(FileWrite, FailedWriteKeepsTheEarlierFileAndLeavesNothingBehind)
{
    const fs::path target = folder / "stimulus.bmp";
    WriteFileSafely(target, Bytes(3000, 5));
    // The writer itself keeps the file-size signal from ending the process.
    const int result = InChild(false, [&] {
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileSafely(target, Bytes(480054, 0));
            return 1;
        } catch (const EWriteError& error) {
            return std::string(error.what()) == "ストリームへの書き込みエラー" ? 0 : 2;
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents(target), Bytes(3000, 5));
    EXPECT_EQ(Entries(folder), std::set<std::string>{"stimulus.bmp"});
}

TEST_F(FileWrite, DevicesAreWrittenInPlaceAndNeverReplaced)
{
    WriteUserFileSafely("/dev/null", Bytes(100, 1));
    struct stat status {};
    ASSERT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));

    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_THROW(WriteUserFileSafely("/dev/full", Bytes(100, 1)), EWriteError);
        ASSERT_EQ(::stat("/dev/full", &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
}

TEST_F(FileWrite, PipeIsWrittenInto)
{
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reading end is open before the write starts, as a reader's would be.
    const int readEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    // The save gives a stalled reader a second; the reader says it runs
    // before the save starts, so a slow fork on a loaded machine is no stall.
    int running[2];
    ASSERT_EQ(::pipe(running), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::fcntl(readEnd, F_SETFL, 0);
        ::close(running[0]);
        ::close(running[1]);
        std::string all;
        char buffer[4096];
        ssize_t got = 0;
        // Until the save opens the pipe there is no writer, and a read finds
        // end of file at once; only an end after the bytes is the real one.
        for (int waits = 0; waits < 10000; ++waits) {
            while ((got = ::read(readEnd, buffer, sizeof buffer)) > 0)
                all.append(buffer, static_cast<std::size_t>(got));
            if (got < 0 || !all.empty())
                break;
            ::usleep(1000);
        }
        ::_exit(all == std::string(70000, '\x04') ? 0 : 1);
    }
    ::close(readEnd);
    ::close(running[1]);
    char none = 0;
    ASSERT_EQ(::read(running[0], &none, 1), 0); // end of file: the child has started
    ::close(running[0]);
    WriteUserFileSafely(pipe, Bytes(70000, 4));
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// A save never waits on another process. Each runs in a child with an alarm,
// so that a save that blocks fails the test instead of hanging it.
TEST_F(FileWrite, PipeWithoutAReaderFailsAtOnce)
{
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int result = InChild(false, [&] {
        ::alarm(10);
        try {
            WriteUserFileSafely(pipe, Bytes(100, 1));
            return 1;
        } catch (const EFCreateError& error) {
            return std::string(error.what()) == "ファイル " + pipe.string() + " を作成できません" ? 0 : 2;
        }
    });
    EXPECT_EQ(result, 0) << "100 + SIGALRM means the save blocked";
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(FileWrite, PipeWhoseReaderStopsReadingFails)
{
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int readEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const int result = InChild(false, [&] {
        ::alarm(10);
        try {
            WriteUserFileSafely(pipe, Bytes(480054, 1)); // more than a pipe holds
            return 1;
        } catch (const EWriteError&) {
            return 0;
        }
    });
    ::close(readEnd);
    EXPECT_EQ(result, 0) << "100 + SIGALRM means the save blocked";
}

TEST_F(FileWrite, SymbolicLinkKeepsTheLinkAndReplacesItsTarget)
{
    fs::create_directory(folder / "real");
    const fs::path target = folder / "real" / "image.bmp";
    WriteFileSafely(target, Bytes(50, 1));
    const fs::path link = folder / "link.bmp";
    fs::create_symlink("real/image.bmp", link);

    WriteUserFileSafely(link, Bytes(60, 2));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(target), Bytes(60, 2));
    EXPECT_EQ(Entries(folder / "real"), std::set<std::string>{"image.bmp"});

    // A target longer than any first guess at its length is read whole.
    std::string longTarget = "real";
    while (longTarget.size() < 1500)
        longTarget += "/.";
    longTarget += "/image.bmp";
    const fs::path longLink = folder / "long.bmp";
    fs::create_symlink(longTarget, longLink);
    WriteUserFileSafely(longLink, Bytes(70, 4));
    EXPECT_TRUE(fs::is_symlink(longLink));
    EXPECT_EQ(Contents(target), Bytes(70, 4));
    EXPECT_EQ(Entries(folder / "real"), std::set<std::string>{"image.bmp"});

    // A link to a file that does not exist yet creates that file.
    const fs::path dangling = folder / "dangling.bmp";
    fs::create_symlink("real/new.bmp", dangling);
    WriteUserFileSafely(dangling, Bytes(5, 3));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(Contents(folder / "real" / "new.bmp"), Bytes(5, 3));
}

// A name the program chooses holds the new file afterwards, whatever was
// there: a pipe nobody reads is not waited on, and a dangling link does not
// create the file it points to.
TEST_F(FileWrite, ANameTheProgramChoosesIsReplacedWhateverIsThere)
{
    const std::function<void(const fs::path&, const std::vector<std::uint8_t>&)> writers[] = {
        [](const fs::path& path, const std::vector<std::uint8_t>& bytes) { WriteFileSafely(path, bytes); },
        [](const fs::path& path, const std::vector<std::uint8_t>& bytes) {
            SafeFileBatch batch;
            batch.add(path, bytes);
            batch.commit();
        },
    };
    for (const auto& write : writers) {
        const fs::path pipe = folder / "pipe.csv";
        const fs::path dangling = folder / "dangling.csv";
        fs::remove(pipe);
        fs::remove(dangling);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        fs::create_symlink(folder / "elsewhere.csv", dangling);
        const int result = InChild(false, [&] {
            ::alarm(10);
            write(pipe, Bytes(10, 1));
            write(dangling, Bytes(20, 2));
            return 0;
        });
        EXPECT_EQ(result, 0) << "100 + SIGALRM means the write waited on the pipe";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pipe)));
        EXPECT_EQ(Contents(pipe), Bytes(10, 1));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dangling)));
        EXPECT_EQ(Contents(dangling), Bytes(20, 2));
        EXPECT_FALSE(fs::exists(folder / "elsewhere.csv"));
    }
}

// Files added to a batch are on the disk beside their names, but no name
// changes before the commit; then every name holds its new bytes and no
// temporary file is left.
TEST_F(FileWrite, BatchReplacesNothingBeforeItsCommitAndEverythingAfter)
{
    constexpr int Files = 40;
    auto name = [&](int i) { return (folder / ("image" + std::to_string(i) + ".png")).string(); };
    std::set<std::string> names;
    for (int i = 0; i < Files; ++i) {
        names.insert(fs::path(name(i)).filename().string());
        if (i % 2 == 0)
            WriteFileSafely(name(i), Bytes(100, 1)); // an earlier run's file
    }

    SafeFileBatch batch;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < Files; i += 4)
                batch.add(name(i), Bytes(static_cast<std::size_t>(500 + i), static_cast<std::uint8_t>(i)));
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_TRUE(batch.placed().empty());
    for (int i = 0; i < Files; ++i) {
        SCOPED_TRACE(name(i));
        EXPECT_EQ(fs::exists(name(i)), i % 2 == 0);
        if (i % 2 == 0) {
            EXPECT_EQ(Contents(name(i)), Bytes(100, 1));
        }
    }
    EXPECT_EQ(Entries(folder).size(), Files + Files / 2u); // the new files, hidden beside the names

    batch.commit();
    for (int i = 0; i < Files; ++i)
        EXPECT_EQ(Contents(name(i)), Bytes(static_cast<std::size_t>(500 + i), static_cast<std::uint8_t>(i))) << i;
    EXPECT_EQ(Entries(folder), names);
    const std::vector<std::string> placed = batch.placed();
    EXPECT_EQ(std::set<std::string>(placed.begin(), placed.end()).size(), static_cast<std::size_t>(Files));
}

// A file that cannot be written fails its add() alone; a batch ended without
// its commit leaves every name as it was and no temporary file.
TEST_F(FileWrite, BatchFailuresLeaveEveryNameWholeAndNothingBehind)
{
    const fs::path kept = folder / "kept.png";
    WriteFileSafely(kept, Bytes(100, 1));
    fs::create_directory(folder / "taken.png");
    {
        SafeFileBatch batch;
        batch.add(kept, Bytes(200, 2));
        batch.add(folder / "new.png", Bytes(200, 3));
        EXPECT_THROW(batch.add(folder / "taken.png", Bytes(10, 1)), EFCreateError);
        const int result = InChild(false, [&] {
            const rlimit limit{1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                batch.add(folder / "large.png", Bytes(5000, 4));
                return 1;
            } catch (const EWriteError&) {
                return 0;
            }
        });
        EXPECT_EQ(result, 0);
        // No commit: the batch ends here.
    }
    EXPECT_EQ(Contents(kept), Bytes(100, 1));
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"kept.png", "taken.png"}));
    EXPECT_TRUE(fs::is_empty(folder / "taken.png"));
}

// A folder that may be written but not read cannot be opened for the one
// flush at the commit; its files are flushed one by one and still written.
// Run as "nobody" under root, so the missing right to read really refuses.
TEST_F(FileWrite, BatchIntoAFolderThatCannotBeReadStillWritesItsFiles)
{
    const fs::path locked = folder / "write-only";
    fs::create_directory(locked);
    ::chmod(folder.c_str(), 0777);
    ::chmod(locked.c_str(), 0333);
    const int result = InChild(true, [&] {
        try {
            SafeFileBatch batch;
            batch.add(locked / "a.png", Bytes(10, 1));
            batch.add(folder / "b.png", Bytes(20, 2));
            batch.commit();
            return batch.placed().size() == 2 ? 0 : 1;
        } catch (const Error&) {
            return 2;
        }
    });
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents(locked / "a.png"), Bytes(10, 1));
    EXPECT_EQ(Contents(folder / "b.png"), Bytes(20, 2));
    EXPECT_EQ(Entries(locked), std::set<std::string>{"a.png"});
}

// A rename that fails at the commit (here a folder that has taken a file's
// name meanwhile) stops it there: the files before it are in place and
// listed, that one and those after it are as they were.
TEST_F(FileWrite, BatchCommitStopsAtTheFirstNameItCannotTake)
{
    const fs::path first = folder / "1.png";
    const fs::path taken = folder / "2.png";
    const fs::path last = folder / "3.png";
    WriteFileSafely(last, Bytes(100, 9));
    SafeFileBatch batch;
    batch.add(first, Bytes(10, 1));
    batch.add(taken, Bytes(10, 2));
    batch.add(last, Bytes(10, 3));
    fs::create_directories(taken / "inside");

    try {
        batch.commit();
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.message(), "ファイル " + taken.string() + " を作成できません");
    }
    EXPECT_EQ(batch.placed(), (std::vector<std::string>{first.string()}));
    EXPECT_EQ(Contents(first), Bytes(10, 1));
    EXPECT_EQ(Contents(last), Bytes(100, 9));
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"1.png", "2.png", "3.png"}));
}

} // namespace
} // namespace mlstim
