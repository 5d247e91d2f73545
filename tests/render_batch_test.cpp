// mlstim-render's batch, formats and --describe, run as a user would run
// them: a child process, its exit status, its messages and the files left.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "experiment/base/csv.h"
#include "experiment_files.h"
#include "drawn.h"
#include "image/image_format.h"
#include "stimulus/canvas.h"
#include "stimulus/describe.h"
#include "stimulus/parameters.h"
#include "stimulus/draw_stimuli.h"
#include "tools/render_batch.h"

namespace fs = std::filesystem;

namespace mlstim {
namespace {

// What a finished run left behind. A status of -1 means there is no exit code to compare: the
// pipes could not be made, or the program was ended by a signal. The tests expect codes from 0 to
// 3, so neither case can pass for a result.
struct RunResult {
    int status = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// Reads the descriptor until its end and closes it, so the caller must not use it again. The end
// of a pipe comes only when the last open copy of its write end is closed; a caller still holding
// one would wait here forever.
std::string Drain(int fd)
{
    std::string text;
    std::array<char, 4096> buffer{};
    // A return of 0 is the end and -1 an error; both stop the loop, and the text read so far is
    // returned.
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
        text.append(buffer.data(), static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// Runs mlstim-render with the arguments; with a limit, every file it writes
// may grow to at most that many bytes.
RunResult Render(const std::vector<std::string>& arguments, std::optional<rlim_t> fileSizeLimit = std::nullopt)
{
    // One pipe for each stream, so that a test can check messages and output apart. Index 0 is the
    // end to read from, index 1 the end to write to.
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    // From here two processes run the code: the child turns into mlstim-render or leaves with 127,
    // and does not get past the if block; the parent goes on below it.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        // Set in the child, so the test process keeps its own limit; the limit survives execv. It
        // concerns regular files, not pipes, so the messages still come through.
        if (fileSizeLimit) {
            const rlimit limit{*fileSizeLimit, *fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // By convention the first entry is the program itself. The pointers refer to strings that
        // live in the child's own copy of memory until execv replaces it; execv takes char*
        // without writing through it, hence the casts.
        std::vector<char*> argv{const_cast<char*>(MLSTIM_RENDER)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the list by this null pointer. It returns only on failure, and
        // _exit then ends the child without running the test program's exit handlers or flushing
        // its buffers a second time.
        argv.push_back(nullptr);
        ::execv(MLSTIM_RENDER, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With the parent's write ends closed just above, the child's are the last ones, so the reads
    // below end when the program does.
    RunResult run;
    // Standard error is small; standard output (JSON lines) is read first
    // and may be large.
    run.out = Drain(out[0]);
    // Reading one pipe to its end before the other works as long as the messages fit into a pipe's
    // buffer: a child waiting to write more of them would keep standard output open, and the first
    // read would not end.
    run.err = Drain(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so it is guarded by WIFEXITED; a crash
    // or a kill becomes -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The names directly in the folder, without their paths, sorted by the set. Subfolders and names
// starting with a dot are included, which the tests with a folder in the way or leftover temporary
// files count on. A folder that does not exist gives the empty set.
std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

// The file's bytes in one read: the kill test reads a hundred BMP files.
std::vector<std::uint8_t> Bytes(const std::string& path)
{
    // Opened at its end (ate), so that tellg gives the size and the buffer can be allocated once;
    // seekg then goes back to the start for the read. A file that cannot be opened gives an empty
    // vector, which differs from any encoded image.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(file ? static_cast<std::size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Every cell of a CSV file, read by the plan's reader (not the manifest's
// writer).
std::vector<std::vector<std::string>> ReadCsv(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    // The callback runs while the file is fed and finished below, and copies each record's cells
    // into strings of their own. The header comes back as row 0.
    CsvReader reader(CsvReader::Tail::Report, [&](const CsvRecord& record) {
        rows.emplace_back(record.cells.begin(), record.cells.end());
    });
    // Both calls return something that tests true when there is a problem, so a manifest that the
    // reader objects to fails the test here, even if its rows look right.
    EXPECT_FALSE(reader.feed(ReadBytes(path)));
    EXPECT_FALSE(reader.finish());
    return rows;
}

// The hash as reckoned by the system's sha256sum, so that the manifest's value is checked against
// an independent implementation. The path stands in single quotes for the shell, so spaces and
// commas are fine but a single quote in it would not be.
std::string Sha256Sum(const std::string& path)
{
    FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    std::array<char, 65> digest{};
    // sha256sum prints the 64 hexadecimal digits first and the file name after them, so the first
    // 64 bytes are the digest. If the command fails, fewer arrive and the shorter string matches
    // no hash.
    const std::size_t got = std::fread(digest.data(), 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest.data(), got);
}

// Two rows of colour (out-of-range grays paint hues) in different kinds, a
// label with a comma and Japanese text.
constexpr const char* ColourPlan =
    "label,kind,main-length,fill-gray,fin-gray,main-width,comp-length,repeats\n"
    "\"内向, 灰\",inward,120,-2,300,5,$50,3\n"
    "外向,outward,151,40,-7,1,160,1\n";

// Common ground for the tests that need files. GoogleTest makes a new fixture for each test, so
// each has its own temporary folder. plan() writes a plan there and returns its path; out() only
// names the output folder without creating it, so a test can tell whether the program did.
class Batch : public ::testing::Test {
protected:
    std::string plan(const std::string& text, const std::string& name = "plan.csv")
    {
        WriteBytes(folder.path(name), text);
        return folder.path(name);
    }
    std::string out() const { return folder.path("out"); }

    TemporaryFolder folder;
};

TEST_F(Batch, FilesAreTheDrawnStimuliInTheirFormats)
{
    const std::string path = plan(ColourPlan);
    const struct {
        std::vector<std::string> options;
        ImageFormat format;
        std::vector<std::string> names;
    } cases[] = {
        {{}, ImageFormat::Png, {"2-inward.png", "2-inward-comparison.png", "3-outward.png", "3-outward-comparison.png"}},
        {{"--format", "bmp"}, ImageFormat::Bmp,
         {"2-inward.png", "2-inward-comparison.png", "3-outward.png", "3-outward-comparison.png"}},
        {{"--name", "{label}_{main-length}.bmp"}, ImageFormat::Bmp,
         {"内向, 灰_120.bmp", "内向, 灰_120-comparison.bmp", "外向_151.bmp", "外向_151-comparison.bmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.front());
        // The output folder is shared by the cases; files from the one before would show up in the
        // comparison of names below.
        fs::remove_all(out());
        std::vector<std::string> arguments{"--plan", path, "--output-dir", out(), "--comparison"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Render(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "no progress line when standard error is not a terminal";

        std::set<std::string> expected(c.names.begin(), c.names.end());
        // The manifest is written beside the images without being asked for, so it belongs to the
        // exact set of files.
        expected.insert("manifest.csv");
        EXPECT_EQ(FilesIn(out()), expected);

        // Fields not set here keep their initial texts, as do columns missing from the plan. The
        // second row's main-width of 1 is not set either: the initial text has to mean the same
        // width for the bytes to agree.
        FieldTexts first;
        first.mainLength = "120";
        first.fillGray = "-2";
        first.finGray = "300";
        first.mainWidth = "5";
        first.compLength = "$50";
        FieldTexts second;
        second.mainLength = "151";
        second.fillGray = "40";
        second.finGray = "-7";
        second.compLength = "160";
        const Drawn a = Draw(first, FigureKind::InwardOnly);
        const Drawn b = Draw(second, FigureKind::OutwardOnly);
        // In the order of the names in each case: test and comparison of the first row, then of
        // the second, so that one index serves both lists.
        const Surface* surfaces[] = {&a.test.surface(), &a.comparison.surface(), &b.test.surface(),
                                     &b.comparison.surface()};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(Bytes(out() + "/" + c.names[i]), EncodeImage(*surfaces[i], c.format)) << c.names[i];
    }
}

// Reads the manifest back in three ways: as raw bytes for the encoding and line ends, as cells for
// the values, and against the image files themselves for the hashes. Two plan rows with a
// comparison each give four records.
TEST_F(Batch, ManifestRecordsEveryFileWithItsHashAndBox)
{
    ASSERT_EQ(Render({"--plan", plan(ColourPlan), "--output-dir", out(), "--comparison"}).status, 0);
    // UTF-8 with a byte-order mark and CRLF lines, as the results file, so
    // that a spreadsheet shows the Japanese labels on any system.
    const std::string text = ReadBytes(out() + "/manifest.csv");
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << text.substr(0, 3);
    // The header and four records, each ended by a line break; no cell holds a line break of its
    // own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << "line break at byte " << at;
    const auto rows = ReadCsv(out() + "/manifest.csv");
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::string>& header = rows[0];
    // Finds a cell by its column's name, so the order of the columns is left open. An unknown
    // column fails the test and yields an empty string instead of an index past the row's end.
    auto cell = [&](std::size_t row, const std::string& column) {
        const auto at = std::find(header.begin(), header.end(), column);
        EXPECT_NE(at, header.end()) << column;
        return at == header.end() ? std::string() : rows[row].at(static_cast<std::size_t>(at - header.begin()));
    };
    for (std::size_t row = 1; row < rows.size(); ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(rows[row].size(), header.size());
        EXPECT_EQ(cell(row, "sha256"), Sha256Sum(out() + "/" + cell(row, "file")));
    }
    EXPECT_EQ(cell(1, "line"), "2");
    EXPECT_EQ(cell(1, "label"), "内向, 灰");
    EXPECT_EQ(cell(1, "stimulus"), "test");
    EXPECT_EQ(cell(2, "stimulus"), "comparison");
    EXPECT_EQ(cell(1, "kind"), "inward");
    EXPECT_EQ(cell(3, "kind-value"), "1");
    // A field is recorded both as the text in the plan and as the number used. A leading $ marks
    // hexadecimal: $50 is 5 * 16 + 0 = 80.
    EXPECT_EQ(cell(1, "comp-length"), "$50");
    EXPECT_EQ(cell(1, "comp-length-value"), "80");
    EXPECT_EQ(cell(3, "fin-angle"), "30"); // not in the plan: the field's initial text
    EXPECT_EQ(cell(3, "fin-angle-value"), "30");

    // The boxes are the drawing's own: the bar of 120 x 5, the comparison's
    // 80 x 1, and the bar of 151 x 1.
    for (const auto& [row, box] : std::vector<std::pair<std::size_t, std::array<const char*, 4>>>{
             {1, {"140", "197", "259", "201"}}, {2, {"160", "199", "239", "199"}}, {3, {"124", "199", "274", "199"}}}) {
        // First and last are both inside the bar, so a size is last - first + 1: 259 - 140 + 1 =
        // 120 columns and 201 - 197 + 1 = 5 rows.
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, "main-first-column"), box[0]);
        EXPECT_EQ(cell(row, "main-first-row"), box[1]);
        EXPECT_EQ(cell(row, "main-last-column"), box[2]);
        EXPECT_EQ(cell(row, "main-last-row"), box[3]);
    }
}

// A method's row draws the comparisons its trials show, one file per
// length named with it: each length of constant stimuli, an adjustment's
// descending and ascending starts (the main line 150 -+ start-offset 30),
// the limits series' ends, the staircase's two tracks' starts (150 -+ 20).
// Each comparison is its bar alone, as long as its name says: every pixel
// that is not the background lies on one row, and there are that many. A
// rating row keeps its one comparison at its comp-length.
TEST_F(Batch, AMethodsRowDrawsEachComparisonItShows)
{
    // Each row fills only the columns its method uses and leaves the others empty; the three
    // comp-lengths share one cell, separated by semicolons.
    const std::string path = plan("label,method,main-length,comp-lengths,start-offset,min-length,max-length,comp-length\n"
                                  "c,constant,150,130;150;170,,,,\n"
                                  "a,adjustment,150,,30,,,\n"
                                  "l,limits,150,,,100,200,\n"
                                  "s,staircase,150,,20,,,\n"
                                  "r,rating,150,,,,,140\n");
    const RunResult run =
        Render({"--plan", path, "--output-dir", out(), "--comparison", "--name", "{label}.bmp", "--format", "bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::pair<std::string, int>> comparisons{
        {"c-comparison-130.bmp", 130}, {"c-comparison-150.bmp", 150}, {"c-comparison-170.bmp", 170},
        {"a-comparison-180.bmp", 180}, {"a-comparison-120.bmp", 120}, {"l-comparison-200.bmp", 200},
        {"l-comparison-100.bmp", 100}, {"s-comparison-170.bmp", 170}, {"s-comparison-130.bmp", 130},
        {"r-comparison.bmp", 140}};
    // The ten comparisons, one test stimulus for each of the five rows, and the manifest: 16
    // files. The length goes between -comparison and the extension.
    std::set<std::string> expected{"manifest.csv", "c.bmp", "a.bmp", "l.bmp", "s.bmp", "r.bmp"};
    for (const auto& [name, length] : comparisons)
        expected.insert(name);
    EXPECT_EQ(FilesIn(out()), expected);

    const auto manifest = ReadCsv(out() + "/manifest.csv");
    const std::vector<std::string>& header = manifest.at(0);
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (const auto& [name, length] : comparisons) {
        SCOPED_TRACE(name);
        // 400 x 400, 24 bits bottom-up, rows of 1200 bytes without padding.
        const std::vector<std::uint8_t> bmp = Bytes(out() + "/" + name);
        // 54 bytes of headers (14 for the file, 40 for the image) and 480000 of pixels. Asserted
        // rather than expected, because the lambda below indexes the bytes without a check.
        ASSERT_EQ(bmp.size(), 54u + 400u * 1200u);
        // Row 0 of the picture is the last one in the file. For y = 199 the row starts at 54 + 200
        // * 1200 = 240054. The three bytes are in the file's order, blue first, which does not
        // matter for comparing pixels.
        const auto pixel = [&](int x, int y) {
            const std::size_t at = 54 + static_cast<std::size_t>(399 - y) * 1200 + static_cast<std::size_t>(x) * 3;
            return std::array<std::uint8_t, 3>{bmp[at], bmp[at + 1], bmp[at + 2]};
        };
        // The corner serves as the background: the longest bar here is 200 of 400 pixels and does
        // not come near it.
        const auto background = pixel(0, 0);
        int painted = 0;
        std::set<int> rows;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 400; ++x) {
                if (pixel(x, y) != background) {
                    ++painted;
                    rows.insert(y);
                }
            }
        }
        EXPECT_EQ(painted, length);
        EXPECT_EQ(rows.size(), 1u);
        // The manifest gives the length drawn as the file's comp-length.
        const auto row = std::find_if(manifest.begin(), manifest.end(), [&](const std::vector<std::string>& cells) {
            // The size is compared first, so that a shorter record is passed over and not indexed
            // beyond its end.
            return cells.size() == header.size() && cells[column("file")] == name;
        });
        ASSERT_NE(row, manifest.end());
        EXPECT_EQ((*row)[column("comp-length-value")], std::to_string(length));
        // The length again, this time from the recorded box, so the name, the pixels and the
        // manifest must all agree.
        EXPECT_EQ(std::stoi((*row)[column("main-last-column")]) - std::stoi((*row)[column("main-first-column")]) + 1,
                  length);
    }
}

// Nothing is written, not even the output folder, for a plan or a name that
// cannot be used; the message names the file and the line.
TEST_F(Batch, BadPlansAndNamesWriteNothing)
{
    const struct {
        const char* plan;
        std::vector<std::string> options;
        int status;
        std::string message;
    } cases[] = {
        {"main-length,fin-angle\n150,30\n150,3O\n", {}, 1, "plan.csv: line 3, column 'fin-angle'"},
        {"main-length,colour\n150,3\n", {}, 1, "plan.csv: line 1, column 'colour'"},
        {"main-length\n150\n140,2\n", {}, 1, "plan.csv: line 3"},
        {"label\n\n", {}, 1, "plan.csv"},
        {"label,kind\na,inward\nb,inward\n", {"--name", "{kind}.png"}, 1,
         "plan.csv: line 3: the file name 'inward.png' is already that of line 2"},
        {"label\nx\nx-comparison\n", {"--name", "{label}", "--comparison"}, 1,
         "line 3: the file name 'x-comparison' is already that of line 2"},
        {"label\nok\n../escape\n", {"--name", "{label}.png"}, 1, "line 3: the file name '../escape.png' holds a path"},
        {"label\nok\nsub/dir\n", {"--name", "{label}.png"}, 1, "line 3: the file name 'sub/dir.png' holds a path"},
        {"label\nok\na\\b\n", {"--name", "{label}.png"}, 1, "line 3: the file name 'a\\b.png' holds a path"},
        {"label\nok\n..\n", {"--name", "{label}"}, 1, "line 3: the file name '..' would leave the output folder"},
        {"label\nok\n\"\"\n", {"--name", "{label}"}, 1, "line 3: the file name '' is empty"},
        {"label\nmanifest\n", {"--name", "{label}.csv"}, 1, "line 2: the file name 'manifest.csv' is the manifest's"},
        {"label\nok\n", {"--name", "{colour}.png"}, 2, "{colour} is neither a plan column nor {line}"},
        {"label\nok\n", {"--name", "{line.png"}, 2, "a '{' without its '}'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        // The messages are Japanese by default, so the English ones compared here have to be asked
        // for.
        std::vector<std::string> arguments{"--lang", "en", "--plan", plan(c.plan), "--output-dir", out()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Render(arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No case may create the folder, so nothing is removed between them; a case that did
        // create it would make the later ones fail as well.
        EXPECT_FALSE(fs::exists(out()));
    }
    // Japanese unless English is asked for.
    const struct {
        std::string pattern;
        std::string message;
    } japanese[] = {
        {"{kind}.png", "plan.csv: 3 行目: ファイル名 'inward.png' は 2 行目のものと同じです"},
        {"{colour}.png", "--name: {colour} は計画の列でも {line} でもありません"},
    };
    for (const auto& c : japanese) {
        SCOPED_TRACE(c.pattern);
        const RunResult run = Render(
            {"--plan", plan("label,kind\na,inward\nb,inward\n"), "--output-dir", out(), "--name", c.pattern});
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// A write that fails part-way leaves the files before it complete, no part
// of the failing one and no manifest, and says which files were written.
TEST_F(Batch, FailurePartWayLeavesNoPartialFileAndSaysWhatWasWritten)
{
    // Rows 2 and 3 are small PNG files; row 4 is a 480054-byte BMP file.
    const std::string path = plan("label\npng\npng\nbmp\npng\n");
    // The label supplies the extension, so one run mixes formats: the four rows become 2.png,
    // 3.png, 4.bmp and 5.png.
    const std::vector<std::string> arguments{"--lang", "en", "--plan",        path,
                                             "--output-dir", out(), "--name", "{line}.{label}"};
    const std::set<std::string> before{"2.png", "3.png"};

    // Two ways to make only row 4 fail. A limit of 100000 bytes lets the small PNG files through
    // but not the 480054 bytes of the BMP; a folder named 4.bmp cannot be replaced by a file. The
    // first must leave nothing at that name, the second leaves the folder.
    const struct {
        const char* name;
        std::optional<rlim_t> limit;
        bool folderInTheWay;
    } cases[] = {{"file-size limit", 100000, false}, {"a folder at the name", std::nullopt, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        if (c.folderInTheWay)
            fs::create_directories(out() + "/4.bmp");
        const RunResult run = Render(arguments, c.limit);
        EXPECT_EQ(run.status, 3) << run.err;
        std::set<std::string> expected = before;
        if (c.folderInTheWay)
            expected.insert("4.bmp");
        std::set<std::string> present = FilesIn(out());
        // Row 5 may have been finished by another thread before the failure was noticed, so its
        // file is allowed but not required.
        present.erase("5.png");
        EXPECT_EQ(present, expected) << run.err;
        EXPECT_NE(run.err.find(out() + "/4.bmp"), std::string::npos) << run.err;
        // The files after the failing one may or may not have been started;
        // the message lists exactly those that are there.
        std::string expectedList = std::to_string(FilesIn(out()).size() - (c.folderInTheWay ? 1 : 0))
                                   + " of 4 files were written, complete, and no manifest:";
        // The set is sorted by name, which for these single-digit line numbers is also the plan's
        // order, the order expected of the message.
        for (const std::string& name : FilesIn(out()))
            if (name != "4.bmp")
                expectedList += "\n  " + name;
        // The added line break makes the last name match to its end and not as the start of a
        // longer one.
        EXPECT_NE(run.err.find(expectedList + "\n"), std::string::npos) << run.err;

        // The plan sets nothing but labels, so each PNG file shows the same initial stimulus and
        // one drawing serves for all of them.
        FieldTexts initial;
        const Drawn drawn = Draw(initial, FigureKind::InwardOnly);
        for (const std::string& name : FilesIn(out())) {
            if (name == "4.bmp")
                continue;
            EXPECT_EQ(Bytes(out() + "/" + name), EncodeImage(drawn.test.surface(), ImageFormat::Png)) << name;
        }
    }
}

// With the files committed in chunks, a failure after several chunks still
// lists exactly the files that are there, from every chunk, and leaves no
// temporary file.
TEST_F(Batch, FailureAfterSeveralChunksListsExactlyTheFilesThere)
{
    const std::size_t rows = BatchChunkFiles + 100;
    std::string text = "label\n";
    for (std::size_t i = 0; i < rows; ++i)
        text += "x\n";
    const std::string blocked = std::to_string(BatchChunkFiles + 50) + ".png";
    fs::create_directories(out() + "/" + blocked);
    const RunResult run
        = Render({"--lang", "en", "--plan", plan(text), "--output-dir", out(), "--name", "{line}.png"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(out() + "/" + blocked), std::string::npos) << run.err;

    std::set<std::string> present = FilesIn(out());
    present.erase(blocked);
    const std::string heading = " of " + std::to_string(rows) + " files were written, complete, and no manifest:\n";
    const std::size_t at = run.err.find(heading);
    ASSERT_NE(at, std::string::npos) << run.err;
    // The count stands at the start of the line that holds the heading. If that is the first line,
    // rfind gives npos, and npos + 1 wraps to 0, the start of the text. stoul stops at the space
    // after the digits.
    const std::size_t count = std::stoul(run.err.substr(run.err.rfind('\n', at) + 1));
    std::set<std::string> listed;
    // The list goes on as long as lines are indented by two spaces. From "  2.png" the name is
    // taken without the indent: the line break is 7 further on, and 7 - 2 = 5 characters remain.
    for (std::size_t line = at + heading.size(); run.err.compare(line, 2, "  ") == 0;) {
        const std::size_t end = run.err.find('\n', line);
        listed.insert(run.err.substr(line + 2, end - line - 2));
        line = end + 1;
    }
    EXPECT_EQ(listed, present);
    EXPECT_EQ(count, present.size());
    EXPECT_GE(present.size(), BatchChunkFiles) << "the rows before the failure";
    // Temporary files have names starting with a dot, so none may remain after a failure that the
    // program handled itself.
    for (const std::string& name : present)
        EXPECT_FALSE(name.starts_with('.')) << name;
}

// A run killed part-way, as by a power cut or a user's kill -9, keeps every
// file committed before it, each whole, and leaves only the temporary files
// of the chunks in flight: nowhere near every file drawn so far.
TEST_F(Batch, KilledPartWayLeavesWholeFilesAndFewTemporaries)
{
    // Eight distinct rows over and over, far more than are drawn before the
    // kill.
    constexpr std::size_t Rows = 4000;
    // Even, so that the kind, which alternates from row to row, repeats with the same period as
    // the numbers. Row 10 (from 0) is inward with 100 + 2 * 10 = 120 and 20 + 2 * 5 = 30, the same
    // as row 2.
    constexpr std::size_t Distinct = 8;
    std::string text = "kind,main-length,fin-angle\n";
    for (std::size_t i = 0; i < Rows; ++i)
        text += std::string(i % 2 ? "outward" : "inward") + "," + std::to_string(100 + i % Distinct * 10) + ","
                + std::to_string(20 + i % Distinct * 5) + "\n";
    const std::string path = plan(text);

    for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Bmp}) {
        const std::string extension = format == ImageFormat::Png ? "png" : "bmp";
        SCOPED_TRACE(extension);
        fs::remove_all(out());
        std::vector<std::vector<std::uint8_t>> expected;
        // The smallest file gives the largest number of files that a chunk limited by bytes can
        // hold. The division below rounds up, because the file that reaches the limit still
        // belongs to the chunk: a limit of 1000 with files of 300 gives 4.
        std::size_t smallest = SIZE_MAX;
        for (std::size_t i = 0; i < Distinct; ++i) {
            FieldTexts fields;
            fields.mainLength = std::to_string(100 + i * 10);
            fields.finAngle = std::to_string(20 + i * 5);
            const Drawn drawn = Draw(fields, i % 2 ? FigureKind::OutwardOnly : FigureKind::InwardOnly);
            expected.push_back(EncodeImage(drawn.test.surface(), format));
            smallest = std::min(smallest, expected.back().size());
        }
        // A commit holds up at most the files of one chunk, counted by files
        // or by bytes, and one more from each thread; the next chunk fills
        // meanwhile as far.
        const std::size_t chunk
            = std::min<std::uint64_t>(BatchChunkFiles, (BatchChunkBytes + smallest - 1) / smallest);
        const std::size_t bound = 2 * (chunk + BatchThreads);

        const pid_t child = ::fork();
        if (child == 0) {
            // Nobody reads this run's output, and a pipe that filled up could stall it; only the
            // files in the folder matter.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            // The line number alone before the dot, so that the checks below can get from a file's
            // name back to its row; the extension also chooses the format.
            const std::string name = "{line}." + extension;
            ::execl(MLSTIM_RENDER, MLSTIM_RENDER, "--plan", path.c_str(), "--output-dir", out().c_str(), "--name",
                    name.c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        // Killed once more files exist, finished or not, than the chunks in
        // flight can hold.
        int status = 0;
        // Set by the loop's condition on each pass: waitpid with WNOHANG gives 0 while the child
        // runs and its id once it has ended. An ended child is thereby reaped, so its id must not
        // be signalled or waited for again below.
        bool ended = false;
        // Keeps a run that hangs from hanging the test. On reaching the deadline the child is
        // killed all the same and the files are checked as they are.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && std::chrono::steady_clock::now() < deadline
               && FilesIn(out()).size() < bound + 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        // A run that finished by itself has no chunks in flight and would prove nothing, so the
        // plan must stay long enough for the kill to come first.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before it was killed";

        std::size_t whole = 0;
        std::size_t temporaries = 0;
        // The child has been waited for, so the folder no longer changes while it is read.
        for (const std::string& name : FilesIn(out())) {
            if (name.starts_with('.')) {
                ++temporaries;
                continue;
            }
            ASSERT_TRUE(name.ends_with("." + extension)) << name << ": no manifest before the last image";
            const std::size_t line = std::stoul(name);
            ASSERT_TRUE(line >= 2 && line < Rows + 2) << name;
            // For 57.png the row is 55, and 55 % 8 = 7 picks the last of the distinct images.
            // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both images.
            EXPECT_TRUE(Bytes(out() + "/" + name) == expected[(line - 2) % Distinct]) << name << " is not whole";
            ++whole;
        }
        // The run was stopped with more than bound + 100 files wanted in the folder, so if at most
        // bound of them are temporary, finished ones must be there too.
        EXPECT_LE(temporaries, bound);
        EXPECT_GT(whole, 0u);
    }
}

// Without --format the extension decides: .png in either case gives PNG, and the others tried,
// even an unknown one, give BMP. The option wins over the name and is accepted both as two
// arguments and with an equals sign.
TEST_F(Batch, SingleFilesTakeTheirFormatFromTheNameOrTheOption)
{
    const struct {
        std::vector<std::string> options;
        const char* name;
        ImageFormat format;
    } cases[] = {
        {{}, "a.png", ImageFormat::Png},
        {{}, "a.PNG", ImageFormat::Png},
        {{}, "a.bmp", ImageFormat::Bmp},
        {{}, "a.dat", ImageFormat::Bmp},
        {{"--format", "png"}, "b.bmp", ImageFormat::Png},
        {{"--format=bmp"}, "b.png", ImageFormat::Bmp},
    };
    const Drawn drawn = Draw(FieldTexts{}, FigureKind::Brentano);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path(c.name);
        std::vector<std::string> arguments{"--kind", "brentano", "-o", path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Render(arguments).status, 0);
        EXPECT_EQ(Bytes(path), EncodeImage(drawn.test.surface(), c.format));
        // On a file system that ignores case, a.png left in place could be taken for the output of
        // the next case, a.PNG.
        fs::remove(path);
    }
}

// Each usage must end with status 2 and show the usage text, which is recognised by its line for
// plans. A plan needs an output folder and excludes options for a single stimulus, --describe
// writes no image, and a viewing distance is of use only with a pixel pitch, which must be a plain
// number above 0.
TEST(RenderBatchOptions, CombinationsThatCannotWorkAreBadUsage)
{
    const std::vector<std::vector<std::string>> usages = {
        {"--plan", "p.csv"},
        {"--plan", "p.csv", "--output-dir", "d", "-o", "x.bmp"},
        {"--plan", "p.csv", "--output-dir", "d", "--main-length", "3"},
        {"--plan", "p.csv", "--output-dir", "d", "--kind", "1"},
        {"--output-dir", "d", "-o", "x.bmp"},
        {"--comparison", "-o", "x.bmp"},
        {"--quiet", "-o", "x.bmp"},
        {"--format", "gif", "-o", "x.bmp"},
        {"--describe", "-o", "x.bmp"},
        {"--describe", "--output-dir", "d"},
        {"--describe", "--plan", "p.csv", "--fin-angle", "3"},
        {"--describe", "--viewing-distance", "57"},
        {"--describe", "--pixel-pitch", "0"},
        {"--describe", "--pixel-pitch", "-0.2"},
        {"--describe", "--pixel-pitch", "0.2mm"},
        {"--pixel-pitch", "0.25", "-o", "x.bmp"},
    };
    for (const auto& arguments : usages) {
        std::string line;
        for (const auto& argument : arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        const RunResult run = Render(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("mlstim-render --plan PLAN.csv"), std::string::npos) << run.err;
    }
}

// Compares the JSON with DescribeStimuli called in the test for the same fields, so the
// coordinates are not written out here a second time. The hexadecimal $2D is 2 * 16 + 13 = 45.
TEST(RenderDescribe, ReportsTheLayoutTheDrawingUses)
{
    const RunResult run = Render({"--describe", "--kind", "stacked", "--fin-angle", "$2D", "--pair-gap", "91"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);

    FieldTexts fields;
    fields.finAngle = "$2D";
    fields.pairGap = "91";
    const StimulusDescription description = DescribeStimuli(fields, FigureKind::StackedPair);
    EXPECT_EQ(json["kind"], "stacked");
    EXPECT_EQ(json["parameters"]["fin-angle"]["text"], "$2D");
    EXPECT_EQ(json["parameters"]["fin-angle"]["value"], 45);
    EXPECT_EQ(json["half-gap"], description.figure.HalfGap);
    EXPECT_EQ(json["fin-offsets"]["dx"], description.layout->fin.dx);
    EXPECT_EQ(json["fin-offsets"]["dy"], description.layout->fin.dy);
    // Asserted, because the loop below indexes eight fins.
    ASSERT_EQ(json["fins"].size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(json["fins"][i]["from"], nlohmann::json::array({description.fins[i].start.x, description.fins[i].start.y}));
        EXPECT_EQ(json["fins"][i]["to"], nlohmann::json::array({description.fins[i].end.x, description.fins[i].end.y}));
    }
    EXPECT_EQ(json["main-line"]["first"], nlohmann::json::array({description.mainLine->first.x, description.mainLine->first.y}));
    EXPECT_EQ(json["main-line"]["last"], nlohmann::json::array({description.mainLine->last.x, description.mainLine->last.y}));
    EXPECT_EQ(json["comparison"]["bar"]["first"], nlohmann::json::array({124, 199}));
    // Without --pixel-pitch there is no physical size to give, so the screen and the millimetres
    // are left out entirely instead of being null or 0.
    EXPECT_FALSE(json.contains("screen"));
    EXPECT_FALSE(json["sizes"]["main-line"]["length"].contains("mm"));
    // For a methods section: what the fin angle is measured from, and the
    // distance between the surfaces as the window (88 and 512 pixels from
    // its left edge, 400 wide) shows them.
    EXPECT_NE(json["fin-angle-reference"].get<std::string>().find("main line"), std::string::npos);
    // The left surface covers 88 to 487 and the right one starts at 512: 512 - 488 = 24 between
    // them, and 512 - 88 = 424 from centre to centre, as both are equally wide.
    EXPECT_EQ(json["surfaces"]["gap"], 24);
    EXPECT_EQ(json["surfaces"]["centre-distance"], 424);
}

// The first case gives no viewing distance and expects 57 cm, the second sets both values. The
// sizes in pixels must be the same in either; only millimetres and degrees depend on the screen.
TEST(RenderDescribe, SizesOnTheScreenInMillimetresAndDegrees)
{
    const struct {
        std::vector<std::string> options;
        double distanceCm;
    } cases[] = {{{"--pixel-pitch", "0.25"}, 57.0}, {{"--pixel-pitch=0.3", "--viewing-distance", "40"}, 40.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distanceCm);
        std::vector<std::string> arguments{"--describe", "--main-length", "200", "--comp-length", "80"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Render(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto json = nlohmann::json::parse(run.out);
        const double pitch = json["screen"]["pixel-pitch-mm"];
        EXPECT_EQ(json["screen"]["viewing-distance-cm"], c.distanceCm);
        for (const auto& [part, pixels] : {std::pair{"main-line", 200}, {"comparison", 80}}) {
            const auto& length = json["sizes"][part]["length"];
            EXPECT_EQ(length["px"], pixels);
            EXPECT_DOUBLE_EQ(length["mm"].get<double>(), pixels * pitch);
            // The visual angle of a length seen straight on: twice the arctangent of half the
            // length over the distance, with centimetres turned into millimetres by the 10. For
            // 200 pixels at 0.25 mm and 57 cm that is 2 atan(25 / 570), about 5.02 degrees.
            const double degrees = 2 * std::atan(pixels * pitch / 2 / (c.distanceCm * 10)) * 180 / M_PI;
            EXPECT_NEAR(length["deg"].get<double>(), degrees, 1e-9);
        }
        EXPECT_EQ(json["sizes"]["fin"]["length"]["px"], 50);
        // The inward fins point back (dx < 0); their reach across is not.
        EXPECT_LT(json["fin-offsets"]["dx"].get<int>(), 0);
        // The offset keeps its sign because it gives a direction, while the size is a plain
        // extent, hence the minus here.
        EXPECT_EQ(json["sizes"]["fin"]["across"]["px"], -json["fin-offsets"]["dx"].get<int>());
        EXPECT_GT(json["sizes"]["fin"]["across"]["deg"].get<double>(), 0);
        EXPECT_DOUBLE_EQ(json["sizes"]["surfaces"]["gap"]["mm"].get<double>(), 24 * pitch);
    }
}

// With --describe a plan needs no output folder: the descriptions go to standard output, one JSON
// object to a line, each with the plan line and label it belongs to.
TEST_F(Batch, DescribeAPlanGivesOneLinePerRowAndChecksItFirst)
{
    const RunResult run = Render({"--describe", "--plan", plan(ColourPlan)});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines;
    // Only text ended by a line break is taken as a line, so a last object without one would be
    // missing from the count below.
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(nlohmann::json::parse(run.out.substr(at, end - at)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["line"], 2);
    EXPECT_EQ(lines[0]["label"], "内向, 灰");
    EXPECT_EQ(lines[0]["comparison"]["length"], 80);
    EXPECT_EQ(lines[1]["kind"], "outward");

    const RunResult bad = Render({"--lang", "en", "--describe", "--plan", plan("main-length\n150\nlong\n", "bad.csv")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "") << "nothing is described before the whole plan is checked";
    EXPECT_NE(bad.err.find("bad.csv: line 3, column 'main-length'"), std::string::npos) << bad.err;
}

} // namespace
} // namespace mlstim
