// Analysing a results file of 1,000,000 generated ratings (mlstim-analyze's
// reading, tallying and statistics) against reading the same bytes as plain
// lines, in the same run, with the share of each layer (the CSV records,
// the rows checked and converted, the tally) and, for comparison, the same
// records split by the plan reader (CsvReader); and the live heap at its peak while analysing
// 100,000 and 1,000,000 rows of the same conditions, which stays the same
// when memory grows with the conditions rather than the rows.
//
// Then the default run of mlstim-analyze on 10,000 participants' sessions
// (one results file and one sidecar each, 100 standing ratings apiece:
// 1,000,000 ratings), exactly as the program makes it: choosing the inputs,
// reading and tallying every file with its sidecar, the statistics of every
// pooled and per-participant series (the cumulative probit fit of each of
// the 20,000 participant series and the pooled ones, with its
// profile-likelihood interval, and the group statistics), the printed
// table, the summary files, the pooled plots and the group plot as PNG and
// SVG, and report.html, all written into the output folder; against
// reading the same files' bytes as plain lines. The sizes of group.svg and
// report.html follow, which must not grow with the class. Per-participant
// plots are drawn only on request (--plots participants) and are left out.
//
// Measured on a 2-core development machine (release build): group.svg
// 96 kB, group.png 32 kB and report.html 319 kB at both 10,000 and 100,000
// participants (before, at 100,000: 166 MB and 218 MB, and a run of about
// 4.5 minutes). The whole default run took 2.7 s at 10,000 participants
// (4.8 x the plain read) and 30 s at 100,000 (5.6 x): it grows with the
// class, and the output folder's stage (plots, report.html and the writes of
// every file, most of it the per-participant summary files) is 0.6 x and
// 0.5 x of it. The rest is reading: the sidecars alone, parsed as JSON,
// take 3.0 x the plain read of every file, the results rows 1.7 x.
//
// Usage: analyze_bench [ROWS] [PARTICIPANTS] (defaults 1000000 and 10000).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <random>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "experiment/analysis/analysis.h"
#include "experiment/analysis/analysis_files.h"
#include "experiment/report/summary_files.h"
#include "experiment/report/report_html.h"
#include "experiment/base/csv.h"
#include "experiment/base/csv_lines.h"
#include "experiment/design/rating_scale.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/results_row.h"
#include "experiment/records/sidecar.h"
#include "tools/analysis_output.h"

namespace {

// Every allocation counted while the peak of the live heap is measured,
// and only then: mlstim-analyze counts nothing, and the timings should not
// pay for it.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void Counted(void* pointer)
{
    const auto now = liveBytes += static_cast<std::int64_t>(malloc_usable_size(pointer));
    std::int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

void* operator new(std::size_t size)
{
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer)
        throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed))
        Counted(pointer);
    return pointer;
}
void operator delete(void* pointer) noexcept
{
    if (pointer && counting.load(std::memory_order_relaxed))
        liveBytes -= static_cast<std::int64_t>(malloc_usable_size(pointer));
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A session-like file: 3 participants' rows in turn over 70 conditions (two
// kinds, seven comparison lengths, five fin angles), one rating in a
// hundred withdrawn and given again. Each rating's time follows the last by
// its response time and the interval, as in a session (the date stays).
void Generate(const fs::path& path, std::int64_t rows)
{
    std::ofstream out(path, std::ios::binary);
    out << mlstim::ResultsFileHeader();
    std::mt19937 random(12345);
    mlstim::ResultRow row;
    row.plan = "comp-length.csv";
    row.seed = 12345;
    row.block = 1;
    row.planLine = 2;
    row.mainLengthDeg = 4.1;
    row.compLengthDeg = 4.1;
    const char* participants[] = {"P01", "P02", "P03"};
    std::int64_t written = 0;
    std::int64_t clockMs = 6 * 3600 * 1000;
    for (std::int32_t trial = 1; written < rows; ++trial) {
        row.participant = participants[trial % 3];
        row.trial = trial;
        row.kind = trial % 2 ? "inward" : "outward";
        row.texts.compLength = std::to_string(120 + 10 * (trial / 2 % 7));
        row.texts.finAngle = std::to_string(15 + 15 * (trial / 14 % 5));
        row.rating = static_cast<std::int32_t>(random() % 7) + 1;
        row.wording = std::string(mlstim::FindRating(row.rating)->wording);
        row.score = mlstim::FindRating(row.rating)->score;
        row.rtMs = 400 + static_cast<std::int64_t>(random() % 1500);
        clockMs += row.rtMs + 500;
        const std::int64_t second = clockMs / 1000 % 86400;
        char time[32];
        std::snprintf(time, sizeof time, "2026-12-15T%02d:%02d:%02d+09:00", static_cast<int>(second / 3600),
                      static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
        row.time = time;
        row.withdrawn = false;
        out << mlstim::FormatResultRow(row);
        ++written;
        if (trial % 100 == 0 && written + 2 <= rows) {
            row.withdrawn = true;
            out << mlstim::FormatResultRow(row);
            row.withdrawn = false;
            out << mlstim::FormatResultRow(row);
            written += 2;
        }
    }
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

template <typename Work>
double Fastest(int runs, Work work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return best;
}

std::int64_t PlainLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::int64_t lines = 0, bytes = 0;
    while (std::getline(in, line)) {
        ++lines;
        bytes += static_cast<std::int64_t>(line.size());
    }
    return lines + (bytes == 0 ? 1 : 0);
}

// The analysis's two layers alone, to show where its time goes: the CSV
// records, then the results rows checked and converted.
std::int64_t CsvRecords(const fs::path& path)
{
    std::int64_t records = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    {
        mlstim::CsvLineFile file(fd);
        mlstim::CsvLine record;
        while (file.next(record))
            ++records;
    }
    ::close(fd);
    return records;
}

// The same records through the plan reader's CSV layer (CsvReader, which
// finds records that may span lines): what reading results files line by
// line gains.
std::int64_t PlanReaderRecords(const fs::path& path)
{
    std::int64_t records = 0;
    mlstim::CsvReader reader(mlstim::CsvReader::Tail::Report, [&](const mlstim::CsvRecord&) { ++records; });
    std::ifstream in(path, std::ios::binary);
    std::string buffer(1 << 16, '\0');
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        if (reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()))))
            break;
    }
    reader.finish();
    return records;
}

std::int64_t ResultRows(const fs::path& path)
{
    std::int64_t rows = 0;
    mlstim::ReadResults(path.string(), [&](const mlstim::ResultRow&, std::int64_t) { ++rows; });
    return rows;
}

struct Analysed {
    std::int64_t ratings = 0;
    std::size_t conditions = 0;
};

Analysed AnalyseFile(const fs::path& path)
{
    mlstim::RatingTally tally;
    std::vector<std::string> warnings;
    mlstim::TallyResultsFile(path.string(), tally, warnings);
    const mlstim::Analysis analysis = mlstim::Analyse(tally);
    return {analysis.ratings, analysis.conditions.size()};
}

// One session per participant, as mlstim-session leaves them: 100 trials
// over the inward and outward figures against nine comparison lengths
// (110..190), one rating withdrawn and given again, and the sidecar.
std::vector<std::string> GenerateSessions(const fs::path& folder, int participants)
{
    fs::create_directories(folder);
    std::vector<std::string> files;
    std::mt19937 random(54321);
    for (int p = 0; p < participants; ++p) {
        char id[16];
        std::snprintf(id, sizeof id, "P%05d", p + 1);
        const fs::path path = folder / (std::string(id) + ".comp-length.csv");
        std::ofstream out(path, std::ios::binary);
        out << mlstim::ResultsFileHeader();
        mlstim::ResultRow row;
        row.participant = id;
        row.plan = "comp-length.csv";
        row.seed = 12345;
        row.block = 1;
        row.time = "2026-12-15T10:00:00+09:00";
        row.mainLengthDeg = 3.7;
        mlstim::SessionRecord record;
        record.participant = id;
        record.planFile = "comp-length.csv";
        record.planSha256 = std::string(64, '0');
        record.seed = row.seed;
        record.pixelPitchMm = 0.25;
        record.viewingDistanceCm = 57;
        record.startTime = row.time;
        record.finished = true;
        for (std::int32_t trial = 1; trial <= 100; ++trial) {
            row.trial = trial;
            row.planLine = 2 + (trial % 18);
            row.kind = trial % 2 ? "inward" : "outward";
            const int length = 110 + 10 * (trial / 2 % 9);
            row.texts.compLength = std::to_string(length);
            row.compLengthDeg = 3.7 * length / 150;
            // Longer comparisons look longer: ratings drift from 7 to 1.
            const int centre = 4 + (length - 150) / 15 + (trial % 2 ? 1 : -1);
            row.rating = std::clamp(centre + static_cast<int>(random() % 3) - 1, 1, 7);
            row.wording = std::string(mlstim::FindRating(row.rating)->wording);
            row.score = mlstim::FindRating(row.rating)->score;
            row.rtMs = 400 + static_cast<std::int64_t>(random() % 1500);
            row.withdrawn = false;
            out << mlstim::FormatResultRow(row);
            if (trial == 50) {
                row.withdrawn = true;
                out << mlstim::FormatResultRow(row);
                row.withdrawn = false;
                out << mlstim::FormatResultRow(row);
            }
            record.trials.push_back(mlstim::SidecarTrial{trial, 1, row.planLine, mlstim::Side::Right});
        }
        out.close();
        mlstim::WriteSidecar((folder / (std::string(id) + ".comp-length.json")).string(), record);
        files.push_back(path.string());
    }
    return files;
}

std::int64_t PlainLinesOfSessions(const std::vector<std::string>& files)
{
    std::int64_t lines = 0;
    for (const std::string& file : files) {
        lines += PlainLines(file);
        lines += PlainLines(fs::path(file).replace_extension(".json"));
    }
    return lines;
}

struct DefaultRun {
    std::int64_t ratings = 0;
    std::size_t participantSeries = 0;
    std::size_t outputBytes = 0;
    // Seconds in each stage.
    double inputs = 0, read = 0, statistics = 0, texts = 0, outputs = 0;
    std::size_t modelPses = 0; // participant series with a model PSE
};

// mlstim-analyze's default run, its output folder written as the program
// writes it (tools/analysis_output.h); only the table is not printed.
DefaultRun AnalyseSessions(const std::vector<std::string>& files, const fs::path& output)
{
    DefaultRun run;
    auto start = Clock::now();
    const auto lap = [&](double& stage) {
        const auto now = Clock::now();
        stage = Seconds(now - start);
        start = now;
    };
    const mlstim::AnalysisInputs inputs = mlstim::ChooseInputs(files, output.string());
    lap(run.inputs);
    mlstim::RatingTally tally;
    std::vector<std::string> warnings;
    mlstim::TallyResultsFiles(inputs.sessions, tally, warnings);
    lap(run.read);
    const mlstim::Analysis analysis = mlstim::Analyse(std::move(tally));
    lap(run.statistics);
    run.ratings = analysis.ratings;
    run.participantSeries = analysis.participantSeries.size();
    for (const mlstim::SeriesResult& series : analysis.participantSeries)
        run.modelPses += series.pse && series.pse->probit.pse ? 1 : 0;
    const mlstim::AnalysisTexts texts = mlstim::TableAndSummaryFiles(analysis, inputs.files);
    run.outputBytes += texts.table.size();
    for (const mlstim::SummaryFile& file : texts.summaries)
        run.outputBytes += file.text.size();
    lap(run.texts);
    mlstim::WriteAnalysisOutputs(analysis, texts, output.string(), false, false, [] {});
    lap(run.outputs);
    for (const auto& entry : fs::directory_iterator(output))
        run.outputBytes += entry.file_size();
    return run;
}

std::int64_t PeakHeapWhileAnalysing(const fs::path& path)
{
    const std::int64_t before = liveBytes.load();
    peakBytes = before;
    counting = true;
    AnalyseFile(path);
    counting = false;
    return peakBytes.load() - before;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const fs::path folder = fs::temp_directory_path() / "mlstim-analyze-bench";
    fs::create_directories(folder);
    const fs::path big = folder / "big.csv", small = folder / "small.csv";
    Generate(big, rows);
    Generate(small, rows / 10);
    const auto size = fs::file_size(big);

    // All five interleaved, the fastest of five rounds each, so that they
    // share the same warm cache and the same share of a busy machine.
    std::int64_t lines = 0, records = 0, resultRows = 0;
    Analysed result;
    std::int64_t planReaderRecords = 0;
    double plain = 1e300, csv = 1e300, planReader = 1e300, reader = 1e300, analyse = 1e300;
    for (int round = 0; round < 5; ++round) {
        plain = std::min(plain, Fastest(1, [&] { lines = PlainLines(big); }));
        csv = std::min(csv, Fastest(1, [&] { records = CsvRecords(big); }));
        planReader = std::min(planReader, Fastest(1, [&] { planReaderRecords = PlanReaderRecords(big); }));
        reader = std::min(reader, Fastest(1, [&] { resultRows = ResultRows(big); }));
        analyse = std::min(analyse, Fastest(1, [&] { result = AnalyseFile(big); }));
    }
    std::printf("%lld rows, %.1f MB: %lld lines, %lld records, %lld rows; %lld ratings standing in %zu conditions\n",
                static_cast<long long>(rows), static_cast<double>(size) / 1e6, static_cast<long long>(lines),
                static_cast<long long>(records), static_cast<long long>(resultRows),
                static_cast<long long>(result.ratings), result.conditions);
    const auto report = [&](const char* name, double seconds) {
        std::printf("%-44s %7.3f s %8.1f MB/s %7.2f x\n", name, seconds, static_cast<double>(size) / 1e6 / seconds,
                    seconds / plain);
    };
    report("plain lines (std::getline): the baseline", plain);
    report("analysis (read, tally, statistics)", analyse);
    std::printf("  target: within 3 x. Where the time goes:\n");
    report("  CSV records alone (CsvLineFile, fccp)", csv);
    report("  results rows alone (ReadResults)", reader);
    report("  tally and statistics (analysis - rows)", analyse - reader);
    report("the same records by the plan reader (CsvReader)", planReader);
    if (planReaderRecords != records)
        std::printf("  the plan reader found %lld records\n", static_cast<long long>(planReaderRecords));

    const std::int64_t smallPeak = PeakHeapWhileAnalysing(small);
    const std::int64_t bigPeak = PeakHeapWhileAnalysing(big);
    std::printf("peak live heap while analysing: %lld rows %lld bytes, %lld rows %lld bytes (%.2f x for 10 x the rows)\n",
                static_cast<long long>(rows / 10), static_cast<long long>(smallPeak), static_cast<long long>(rows),
                static_cast<long long>(bigPeak), static_cast<double>(bigPeak) / static_cast<double>(smallPeak));

    const int participants = argc > 2 ? std::atoi(argv[2]) : 10000;
    const fs::path sessions = folder / "sessions";
    const std::vector<std::string> files = GenerateSessions(sessions, participants);
    std::uintmax_t sessionBytes = 0;
    for (const auto& entry : fs::directory_iterator(sessions))
        sessionBytes += entry.file_size();
    std::int64_t sessionLines = 0;
    DefaultRun run;
    double plainSessions = 1e300, defaultRun = 1e300;
    for (int round = 0; round < 3; ++round) {
        plainSessions = std::min(plainSessions, Fastest(1, [&] { sessionLines = PlainLinesOfSessions(files); }));
        defaultRun = std::min(defaultRun, Fastest(1, [&] { run = AnalyseSessions(files, sessions / "analysis"); }));
    }
    std::printf("\n%d participants' sessions, %.1f MB in %zu files: %lld lines; %lld ratings standing, %zu "
                "participant series (%zu with a model PSE), %.1f MB of table and output files\n",
                participants, static_cast<double>(sessionBytes) / 1e6, files.size() * 2,
                static_cast<long long>(sessionLines), static_cast<long long>(run.ratings), run.participantSeries,
                run.modelPses, static_cast<double>(run.outputBytes) / 1e6);
    const auto reportSessions = [&](const char* name, double seconds) {
        std::printf("%-44s %7.3f s %8.1f MB/s %7.2f x\n", name, seconds,
                    static_cast<double>(sessionBytes) / 1e6 / seconds, seconds / plainSessions);
    };
    reportSessions("plain lines of every file: the baseline", plainSessions);
    reportSessions("default run (inputs, read, tally, statistics,", defaultRun);
    std::printf("  model fits, group, table, summary files, plots, report). Target: within 3 x.\n");
    const auto bytes = [&](const char* name) {
        const fs::path path = sessions / "analysis" / name;
        return fs::exists(path) ? static_cast<double>(fs::file_size(path)) / 1e3 : 0.0;
    };
    std::printf("  %s %.0f kB, %s %.0f kB, %s %.0f kB (none may grow with the class)\n", mlstim::GroupPlotSvg,
                bytes(mlstim::GroupPlotSvg), mlstim::GroupPlotPng, bytes(mlstim::GroupPlotPng),
                mlstim::ReportFileName, bytes(mlstim::ReportFileName));
    std::printf("  Where the time goes:\n");
    const double rowsAlone = Fastest(1, [&] {
        for (const std::string& file : files)
            ResultRows(file);
    });
    const double sidecarsAlone = Fastest(1, [&] {
        for (const std::string& file : files)
            mlstim::ReadSidecar(fs::path(file).replace_extension(".json").string());
    });
    reportSessions("  results rows alone (ReadResults)", rowsAlone);
    reportSessions("  sidecars alone (ReadSidecar)", sidecarsAlone);
    std::printf("  The last run's stages:\n");
    reportSessions("  choosing the inputs", run.inputs);
    reportSessions("  reading and tallying (with the sidecars)", run.read);
    reportSessions("  statistics, model fits and group", run.statistics);
    reportSessions("  the printed table and the summary files", run.texts);
    reportSessions("  the output folder (plots, report.html, writes)", run.outputs);

    fs::remove_all(folder);
    return 0;
}
