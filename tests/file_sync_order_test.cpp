// The order of the file layer's system calls, seen from inside the process:
// this executable is linked with -Wl,--wrap for write, fsync, fdatasync,
// syncfs and renameat, so every such call the file layer makes passes through
// the recorders below. Durability depends on that order (bytes on the disk
// before a rename makes them the file; an appended line on the disk before
// the next trial), and no test that looks only at the files afterwards can
// see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "files/append_file.h"
#include "files/file_write.h"

namespace fs = std::filesystem;

namespace {

enum class Call { Write, FileFlush, FolderFlush, FileSystemFlush, Rename };

struct Event {
    Call call;
    int fd; // -1 for rename
};

std::mutex g_mutex;
bool g_recording = false;
std::vector<Event> g_events;

void Record(Call call, int fd)
{
    const std::lock_guard lock(g_mutex);
    if (g_recording)
        g_events.push_back({call, fd});
}

Call FlushOf(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? Call::FolderFlush : Call::FileFlush;
}

} // namespace

extern "C" {
ssize_t __real_write(int fd, const void* buffer, size_t size);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_syncfs(int fd);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);

ssize_t __wrap_write(int fd, const void* buffer, size_t size)
{
    // Standard output and error are the test runner's.
    if (fd > STDERR_FILENO)
        Record(Call::Write, fd);
    return __real_write(fd, buffer, size);
}
int __wrap_fsync(int fd)
{
    Record(FlushOf(fd), fd);
    return __real_fsync(fd);
}
int __wrap_fdatasync(int fd)
{
    Record(FlushOf(fd), fd);
    return __real_fdatasync(fd);
}
int __wrap_syncfs(int fd)
{
    Record(Call::FileSystemFlush, fd);
    return __real_syncfs(fd);
}
int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    Record(Call::Rename, -1);
    return __real_renameat(fromFolder, from, toFolder, to);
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

// Each writer, and whether its bytes must be renamed into place.
struct Writer {
    const char* name;
    std::function<void(const fs::path& folder)> write;
    bool renames;
};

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
        const std::vector<Event> events = Recorded([&] { writer.write(folder); });
        EXPECT_EQ(Renames(events), writer.renames);
        EXPECT_TRUE(FlushedBeforeFirstRename(events)) << "written bytes reach a rename or the return unflushed";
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
