// The order of the file layer's system calls, seen from inside the process:
// this executable is linked with -Wl,--wrap for write, fsync, fdatasync,
// syncfs, renameat, renameat2 and unlinkat, so every such call the file layer
// makes passes through the recorders below. Durability depends on that order
// (bytes on the disk before a rename makes them the file; the folder on the
// disk after it, before anything is removed from it and before the call
// returns, so that the new name is still there after a crash; an appended
// line on the disk before the next trial), and no test that looks only at the
// files afterwards can see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/append_file.h"
#include "files/file_write.h"
#include "files/output_folder.h"

namespace fs = std::filesystem;

namespace {

enum class Call { Write, FileFlush, FolderFlush, FileSystemFlush, Rename, Remove };

// A folder as the system knows it, whatever its name at the moment.
using FolderIdentity = std::pair<dev_t, ino_t>;

struct Event {
    Call call;
    int fd; // -1 for rename and remove
    FolderIdentity folder{}; // a rename's target folder, the folder flushed, or the one removed from
};

std::mutex g_mutex;
bool g_recording = false;
std::vector<Event> g_events;

void Record(Call call, int fd, FolderIdentity folder = {})
{
    const std::lock_guard lock(g_mutex);
    if (g_recording)
        g_events.push_back({call, fd, folder});
}

void RecordFlush(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        Record(Call::FolderFlush, fd, {status.st_dev, status.st_ino});
    else
        Record(Call::FileFlush, fd);
}

void RecordInFolder(Call call, int folder)
{
    struct stat status {};
    const int found = folder == AT_FDCWD ? ::stat(".", &status) : ::fstat(folder, &status);
    Record(call, -1, found == 0 ? FolderIdentity{status.st_dev, status.st_ino} : FolderIdentity{});
}

} // namespace

extern "C" {
ssize_t __real_write(int fd, const void* buffer, size_t size);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_syncfs(int fd);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags);
int __real_unlinkat(int folder, const char* name, int flags);

ssize_t __wrap_write(int fd, const void* buffer, size_t size)
{
    // Standard output and error are the test runner's.
    if (fd > STDERR_FILENO)
        Record(Call::Write, fd);
    return __real_write(fd, buffer, size);
}
int __wrap_fsync(int fd)
{
    RecordFlush(fd);
    return __real_fsync(fd);
}
int __wrap_fdatasync(int fd)
{
    RecordFlush(fd);
    return __real_fdatasync(fd);
}
int __wrap_syncfs(int fd)
{
    Record(Call::FileSystemFlush, fd);
    return __real_syncfs(fd);
}
int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    RecordInFolder(Call::Rename, toFolder);
    return __real_renameat(fromFolder, from, toFolder, to);
}
int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    RecordInFolder(Call::Rename, toFolder);
    return __real_renameat2(fromFolder, from, toFolder, to, flags);
}
int __wrap_unlinkat(int folder, const char* name, int flags)
{
    RecordInFolder(Call::Remove, folder);
    return __real_unlinkat(folder, name, flags);
}
}

namespace mlstim {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t value)
{
    return std::vector<std::uint8_t>(size, value);
}

// The calls the action makes, in order.
std::vector<Event> Recorded(const std::function<void()>& action)
{
    {
        const std::lock_guard lock(g_mutex);
        g_events.clear();
        g_recording = true;
    }
    action();
    const std::lock_guard lock(g_mutex);
    g_recording = false;
    return g_events;
}

// Whether every file write before the first rename was flushed before it:
// by a flush of its file system, or a flush of its own descriptor after it.
// With no rename at all, whether every write is flushed by the end.
bool FlushedBeforeFirstRename(const std::vector<Event>& events)
{
    std::vector<int> unflushed;
    for (const Event& event : events) {
        switch (event.call) {
        case Call::Write:
            unflushed.push_back(event.fd);
            break;
        case Call::FileFlush:
            std::erase(unflushed, event.fd);
            break;
        case Call::FileSystemFlush:
            unflushed.clear();
            break;
        case Call::Rename:
            return unflushed.empty();
        case Call::FolderFlush:
        case Call::Remove:
            break;
        }
    }
    return unflushed.empty();
}

// Whether every folder that a rename put a name into was flushed after it (on
// its own, or with its whole file system) before anything was removed from
// it, and by the end. A removal on the disk with the renames before it lost
// would leave neither the earlier files nor the new ones.
bool FolderFlushedAfterEveryRename(const std::vector<Event>& events)
{
    std::set<FolderIdentity> unflushed;
    for (const Event& event : events) {
        switch (event.call) {
        case Call::Rename:
            unflushed.insert(event.folder);
            break;
        case Call::FolderFlush:
            unflushed.erase(event.folder);
            break;
        case Call::FileSystemFlush:
            unflushed.clear();
            break;
        case Call::Remove:
            if (unflushed.contains(event.folder))
                return false;
            break;
        case Call::Write:
        case Call::FileFlush:
            break;
        }
    }
    return unflushed.empty();
}

bool Renames(const std::vector<Event>& events)
{
    return std::any_of(events.begin(), events.end(), [](const Event& event) { return event.call == Call::Rename; });
}

class FileSyncOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "mlstim-sync-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// Each writer, and whether its bytes must be renamed into place; what is
// there before it runs is made unrecorded.
struct Writer {
    const char* name;
    std::function<void(const fs::path& folder)> write;
    bool renames;
    std::function<void(const fs::path& folder)> before = [](const fs::path&) {};
};

// An analysis's outputs: .csv files, written into the output folder's hidden
// folder and put in place.
void WriteOutputs(const fs::path& target, const std::function<void()>& meanwhile = [] {})
{
    OutputFolder output(target.string(), [](const std::string& name) { return name.ends_with(".csv"); }, [] {});
    WriteFileSafely(output.stagingPath() + "/series.csv", Bytes(200, 4));
    meanwhile();
    std::vector<std::string> warnings;
    output.putInPlace(warnings);
}

TEST_F(FileSyncOrder, EveryWriteIsOnTheDiskBeforeItsRenameOrItsReturn)
{
    const Writer writers[] = {
        {"the safe writer",
         [](const fs::path& folder) { WriteFileSafely(folder / "summary.csv", Bytes(5000, 1)); }, true},
        {"the safe writer over an earlier file",
         [](const fs::path& folder) {
             WriteFileSafely(folder / "again.csv", Bytes(10, 1));
             WriteFileSafely(folder / "again.csv", Bytes(20, 2));
         },
         true},
        {"a batch of one commit",
         [](const fs::path& folder) {
             SafeFileBatch batch;
             for (int i = 0; i < 5; ++i)
                 batch.add(folder / (std::to_string(i) + ".png"), Bytes(3000, static_cast<std::uint8_t>(i)));
             batch.commit();
         },
         true},
        {"a batch committed in chunks",
         [](const fs::path& folder) {
             SafeFileBatch batch;
             for (int i = 0; i < 7; ++i) {
                 batch.add(folder / (std::to_string(i) + ".bmp"), Bytes(100, 3));
                 batch.commitIfPending(2, 1 << 20);
             }
             batch.commit();
         },
         true},
        {"the safe writer at a path the user typed",
         [](const fs::path& folder) { WriteUserFileSafely(folder / "picture.bmp", Bytes(300, 5)); }, true},
        {"a rename that never replaces, into another folder",
         [](const fs::path& folder) { ASSERT_EQ(RenameWithoutReplacing(folder / "a.tmp", folder / "sub" / "a"), 0); },
         true,
         [](const fs::path& folder) {
             WriteFileSafely(folder / "a.tmp", Bytes(10, 6));
             fs::create_directory(folder / "sub");
         }},
        {"a new output folder", [](const fs::path& folder) { WriteOutputs(folder / "out"); }, true},
        // The old folder's outputs go with it; a file that arrived in it
        // meanwhile moves into the new one.
        {"an output folder swapped for an earlier one",
         [](const fs::path& folder) {
             WriteOutputs(folder / "out", [&] { WriteFileSafely(folder / "out" / "notes.txt", Bytes(10, 7)); });
         },
         true, [](const fs::path& folder) { WriteOutputs(folder / "out"); }},
        // A file of the user's keeps the folder: the outputs move in one by
        // one, and then an earlier output this run did not write goes.
        {"an output folder holding a file of the user's",
         [](const fs::path& folder) { WriteOutputs(folder / "out"); }, true,
         [](const fs::path& folder) {
             fs::create_directory(folder / "out");
             WriteFileSafely(folder / "out" / "notes.txt", Bytes(10, 7));
             WriteFileSafely(folder / "out" / "earlier.csv", Bytes(10, 8));
         }},
        {"an append file's creation and appends",
         [](const fs::path& folder) {
             AppendFile file = AppendFile::Create(folder / "log.csv", "header\n");
             file.append("a line\n");
             file.append("another line\n");
         },
         false},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        fs::remove_all(folder / "out");
        writer.before(folder);
        const std::vector<Event> events = Recorded([&] { writer.write(folder); });
        EXPECT_EQ(Renames(events), writer.renames);
        EXPECT_TRUE(FlushedBeforeFirstRename(events)) << "written bytes reach a rename or the return unflushed";
        EXPECT_TRUE(FolderFlushedAfterEveryRename(events))
            << "a folder a rename put a name into is not flushed before a removal from it or the return";
    }
}

// Each append is on the disk when append() returns, not merely by the time
// the file is closed: the session shows the next trial at that moment.
TEST_F(FileSyncOrder, EachAppendIsFlushedBeforeItReturns)
{
    AppendFile file = AppendFile::Create(folder / "log.csv", "header\n");
    for (const char* line : {"1\n", "2\n", "3\n"}) {
        SCOPED_TRACE(line);
        const std::vector<Event> events = Recorded([&] { file.append(line); });
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().call, Call::Write);
        EXPECT_TRUE(FlushedBeforeFirstRename(events));
    }
}

} // namespace
} // namespace mlstim
