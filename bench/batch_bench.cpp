// Batch rendering against one mlstim-render process per image, and the PNG
// encoder against the BMP encoder, each as a ratio to its baseline measured
// in the same run.
//
//   batch_bench [ROWS] [FOLDER]    (1000 rows in a fresh folder under /tmp)
//
// The separate processes and the batch write the same files into the same
// kind of folder, each file flushed to the disk before it takes its name (the
// batch flushes its files a chunk at a time, then renames the chunk into
// place), so the ratio is what a user gains by giving the plan to one run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/png.h"
#include "stimulus/canvas.h"
#include "stimulus/parameters.h"
#include "stimulus/draw_stimuli.h"

// POSIX leaves this declaration to the program. RunProcess hands it to posix_spawn, so each child
// gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Wall clock on a steady clock, so it includes the time spent waiting for child processes, which
// this thread's processor clock would not show.
double SecondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The value counts from no useful zero; only the difference of two readings on the same thread
// means anything.
double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor time of this thread's work: on a machine busy with other
// work the wall clock would count their turns as well.
double CpuSecondsOf(const std::function<void()>& work)
{
    // Work handed to other threads or to child processes is not counted, so a pass must do its
    // work on the calling thread.
    const double start = ThreadCpuSeconds();
    work();
    return ThreadCpuSeconds() - start;
}

// The processor time (user and system) of the children that have ended.
double ChildrenCpuSeconds()
{
    // The system adds a child to this total once it has been waited for, and the total keeps
    // growing. A caller therefore subtracts a reading taken before the work, and RunProcess has to
    // wait for its child before returning.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The least processor time of several passes over all images, per image.
double BestPerImage(const std::function<void()>& pass, std::size_t images, int repeats)
{
    // Starts above any real pass, so the first one replaces it. The least is taken because
    // interruptions and cold caches only add time. The number of images must not be zero.
    double best = 1e30;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, CpuSecondsOf(pass));
    return best / static_cast<double>(images);
}

// Row i of the benchmark's plan: the four kinds in turn, lengths, angles and
// widths varying so no two images are alike.
struct Row {
    std::string kind;
    std::string mainLength;
    std::string finAngle;
    std::string mainWidth;
};

// The periods 4, 97, 71 and 5 share no factor, so a combination returns only after 137,740 rows.
// Row 5, for example, is outward, length 105, angle 15, width 1. The values stay texts because
// they go unchanged into the plan, the command line and the drawing fields.
Row RowAt(std::size_t i)
{
    static const char* const kinds[] = {"inward", "outward", "stacked", "brentano"};
    return {kinds[i % 4], std::to_string(100 + i % 97), std::to_string(10 + i % 71), std::to_string(1 + i % 5)};
}

// Draws the first rows of the same plan inside this process. Fresh canvases are made for each row,
// and both stimuli are drawn though only the test surface is kept. The parsed kind is dereferenced
// directly, so each kind in RowAt must be one that ParseFigureKind accepts.
std::vector<mlstim::Surface> Stimuli(std::size_t count)
{
    std::vector<mlstim::Surface> surfaces;
    for (std::size_t i = 0; i < count; ++i) {
        const Row row = RowAt(i);
        mlstim::FieldTexts fields;
        fields.mainLength = row.mainLength;
        fields.finAngle = row.finAngle;
        fields.mainWidth = row.mainWidth;
        mlstim::Canvas test;
        mlstim::Canvas comparison;
        mlstim::DrawTestStimulus(test, comparison, fields, *mlstim::ParseFigureKind(row.kind));
        surfaces.push_back(test.surface());
    }
    return surfaces;
}

void CompareEncoders()
{
    // Drawn once, before the clock is read, so the encoder timings contain no drawing.
    const std::vector<mlstim::Surface> stimuli = Stimuli(16);
    const int repeats = 5;
    std::size_t bmpBytes = 0;
    const double bmp = BestPerImage(
        [&] {
            // Each encoding overwrites the size, so the figure printed is that of the last
            // stimulus, while the PNG sizes below are summed and averaged.
            for (const auto& surface : stimuli)
                bmpBytes = mlstim::EncodeBmp(surface).size();
        },
        stimuli.size(), repeats);
    std::cout << "Encoding one 400 x 400 stimulus, processor time (least of " << repeats << " passes over "
              << stimuli.size() << " stimuli)\n  baseline BMP: " << bmp * 1e6 << " us, " << bmpBytes << " bytes\n"
              << "  PNG by filter, zlib level and strategy: time, ratio to BMP, mean size\n";

    using Filter = mlstim::PngSettings::Filter;
    const std::pair<Filter, const char*> filters[] = {
        {Filter::None, "none"}, {Filter::Sub, "sub"}, {Filter::Up, "up"}, {Filter::Paeth, "paeth"}, {Filter::All, "all"}};
    // The numbers are zlib's own strategy values; 2, Huffman coding alone, is not tried.
    const std::pair<int, const char*> strategies[] = {{0, "default"}, {1, "filtered"}, {3, "rle"}};
    // Default-constructed settings serve as the reference: they supply the memory level for the
    // grid below, and the row equal to them is marked as used.
    const mlstim::PngSettings chosen;
    auto report = [&](const mlstim::PngSettings& settings, const char* filterName, const char* strategyName) {
        std::size_t bytes = 0;
        const double png = BestPerImage(
            [&] {
                // BestPerImage runs this pass five times. Without the reset the sum would cover
                // five passes and the mean size would come out five times too large.
                bytes = 0;
                for (const auto& surface : stimuli)
                    bytes += mlstim::EncodePng(surface, settings).size();
            },
            stimuli.size(), repeats);
        const bool isChosen = settings == chosen;
        std::printf("  %s %-6s level %d %-9s memory %d %8.1f us  %6.3f x BMP  %7zu bytes%s\n", isChosen ? "*" : " ",
                    filterName, settings.zlibLevel, strategyName, settings.zlibMemLevel, png * 1e6, png / bmp,
                    bytes / stimuli.size(), isChosen ? "  (used)" : "");
    };
    // Five filters, three levels and three strategies give 45 rows, each at the reference memory
    // level.
    for (const auto& [filter, filterName] : filters)
        for (const int level : {1, 6, 9})
            for (const auto& [strategy, strategyName] : strategies)
                report({filter, level, strategy, chosen.zlibMemLevel}, filterName, strategyName);
    // zlib's memory level sizes its hash table, which run-length matching
    // never reads but shifts along with the window; 8 is zlib's default.
    std::cout << "  the used settings by zlib memory level:\n";
    // Looked up only for the printed label; it stays empty if the reference filter is not in the
    // table, and the measurement is unaffected.
    const char* chosenFilter = "";
    for (const auto& [filter, filterName] : filters)
        if (filter == chosen.filter)
            chosenFilter = filterName;
    const char* chosenStrategy = "";
    for (const auto& [strategy, strategyName] : strategies)
        if (strategy == chosen.zlibStrategy)
            chosenStrategy = strategyName;
    for (const int memLevel : {1, 3, 5, 8, 9})
        report({chosen.filter, chosen.zlibLevel, chosen.zlibStrategy, memLevel}, chosenFilter, chosenStrategy);
}

// Runs one program to its end with its output discarded and returns its exit code, or -1 if it
// could not be started or was ended by a signal. The first argument is the program's path, so the
// list must not be empty.
int RunProcess(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the spawn. The cast only satisfies
    // the parameter type; posix_spawn does not write to them.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // Released before the result is checked, so the early return does not leak it.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    // Waiting makes the separate runs strictly sequential and adds the child's time to what
    // ChildrenCpuSeconds reads.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exits at once without returning to main, so a folder made for the run stays behind after a
// failure.
void Require(bool ok, const std::string& what)
{
    if (!ok) {
        std::cerr << "batch_bench: " << what << " failed\n";
        std::exit(1);
    }
}

void CompareBatchWithProcesses(std::size_t rows, const fs::path& folder)
{
    const std::string render = MLSTIM_RENDER;
    const fs::path plan = folder / "plan.csv";
    {
        // The inner scope closes the stream, so the plan is completely written before a child
        // opens it.
        std::ofstream out(plan);
        out << "kind,main-length,fin-angle,main-width\n";
        for (std::size_t i = 0; i < rows; ++i) {
            const Row row = RowAt(i);
            out << row.kind << ',' << row.mainLength << ',' << row.finAngle << ',' << row.mainWidth << '\n';
        }
    }

    std::cout << "\n" << rows << " images, one process against one process per image, into " << folder.string()
              << "\n";
    for (const char* format : {"png", "bmp"}) {
        const fs::path batchDir = folder / (std::string("batch-") + format);
        const fs::path singleDir = folder / (std::string("single-") + format);
        fs::create_directories(batchDir);
        fs::create_directories(singleDir);

        const double separateCpu0 = ChildrenCpuSeconds();
        const double separate = SecondsOf([&] {
            for (std::size_t i = 0; i < rows; ++i) {
                const Row row = RowAt(i);
                const std::string name = std::to_string(i + 2) + "-" + row.kind + "." + format;
                Require(RunProcess({render, "--kind", row.kind, "--main-length", row.mainLength, "--fin-angle",
                                    row.finAngle, "--main-width", row.mainWidth, "-o", (singleDir / name).string()})
                            == 0,
                        "a single mlstim-render");
            }
        });
        const double separateCpu = ChildrenCpuSeconds() - separateCpu0;
        // Read again after the separate processes have ended, so the difference holds the batch
        // child alone.
        const double batchCpu0 = ChildrenCpuSeconds();
        const double batch = SecondsOf([&] {
            Require(RunProcess({render, "--plan", plan.string(), "--output-dir", batchDir.string(), "--format", format,
                                "--name", std::string("{line}-{kind}.") + format, "--quiet"})
                        == 0,
                    "the batch");
        });
        const double batchCpu = ChildrenCpuSeconds() - batchCpu0;

        // The same bytes either way.
        for (std::size_t i = 0; i < rows; i += rows / 10 + 1) {
            // The step samples at most ten files: 1000 rows give a step of 101 and rows 0, 101 and
            // so on to 909. Below ten rows the step is 1 and each file is compared.
            const std::string name = std::to_string(i + 2) + "-" + RowAt(i).kind + "." + format;
            std::ifstream a(batchDir / name, std::ios::binary);
            std::ifstream b(singleDir / name, std::ios::binary);
            // With both ends given, std::equal also fails when one file is merely a prefix of the
            // other.
            Require(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}),
                    "comparing " + name);
        }

        const double perSeparate = separate / static_cast<double>(rows);
        const double perBatch = batch / static_cast<double>(rows);
        std::printf("  %s, wall clock: baseline %zu processes %.3f ms per image; batch %.3f ms per image: %.1f x "
                    "faster\n",
                    format, rows, perSeparate * 1e3, perBatch * 1e3, perSeparate / perBatch);
        std::printf("  %s, processor time: baseline %.3f ms per image; batch %.3f ms per image: %.1f x less\n", format,
                    separateCpu / static_cast<double>(rows) * 1e3, batchCpu / static_cast<double>(rows) * 1e3,
                    separateCpu / batchCpu);
    }

    // Where a batch image's time goes, in this process.
    const std::vector<mlstim::Surface> stimuli = Stimuli(64);
    // Each pass draws the 64 stimuli anew, so filling the vector is part of the drawing time.
    const double draw = BestPerImage([&] { Stimuli(64); }, stimuli.size(), 3);
    const double png = BestPerImage(
        [&] {
            for (const auto& surface : stimuli)
                mlstim::EncodePng(surface);
        },
        stimuli.size(), 3);
    std::printf("  in process, processor time per image: drawing both stimuli on fresh surfaces and copying "
                "%.3f ms, PNG encoding %.3f ms\n",
                draw * 1e3, png * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 1000;
    fs::path folder;
    if (argc > 2) {
        folder = argv[2];
        fs::create_directories(folder);
    } else {
        // mkdtemp replaces the six X's in place, so the string must be writable and afterwards
        // holds the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "mlstim-batch-bench-XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr, "making a folder");
        folder = pattern;
    }

    CompareEncoders();
    CompareBatchWithProcesses(rows, folder);
    // Only a folder made here is removed; one named on the command line keeps its plan and images.
    if (argc <= 2)
        fs::remove_all(folder);
    return 0;
}
