#include "tools/render_batch.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "language/language.h"
#include "experiment/design/plan.h"
#include "files/file_write.h"
#include "files/read_file.h"
#include "image/image_format.h"
#include "files/sha256.h"
#include "stimulus/canvas.h"
#include "stimulus/describe.h"
#include "stimulus/draw_stimuli.h"
#include "tools/manifest.h"
#include "tools/render_batch_names.h"
#include "tools/render_batch_threads.h"

namespace mlstim {

namespace {

namespace fs = std::filesystem;

// "[#####.....] 12/40", redrawn in place on a terminal.
class Progress {
public:
    Progress(std::ostream& out, bool shown, std::size_t total) : m_out(out), m_shown(shown), m_total(total) {}

    void show(std::size_t done)
    {
        if (!m_shown)
            return;
        constexpr std::size_t Width = 30;
        const std::size_t filled = m_total ? done * Width / m_total : Width;
        m_out << "\r[" << std::string(filled, '#') << std::string(Width - filled, '.') << "] " << done << '/'
              << m_total << std::flush;
    }

    void end()
    {
        if (m_shown)
            m_out << '\n';
    }

private:
    std::ostream& m_out;
    bool m_shown;
    std::size_t m_total;
};

// A creation error names the path already; any other gets it in front.
std::string LocatedMessage(const Error& error, const std::string& path)
{
    if (dynamic_cast<const EFCreateError*>(&error))
        return error.message();
    return path + ": " + error.message();
}

// What a failure part-way leaves: the files written are complete, the one
// that failed and those not started do not exist (the safe writer leaves no
// partial file), and there is no manifest.
std::string WrittenList(const std::vector<std::string>& written, std::size_t total)
{
    if (written.empty())
        return Say("ファイルは一つも書いていません", "no file was written");
    std::string list = Say(std::to_string(total) + " ファイルのうち " + std::to_string(written.size())
                               + " ファイルを完全に書きました。マニフェストはありません:",
                           std::to_string(written.size()) + " of " + std::to_string(total)
                               + " files were written, complete, and no manifest:");
    for (const std::string& name : written)
        list += "\n  " + name;
    return list;
}

// The row as a file draws it: a method's comparison at its own length,
// which the manifest then gives as the row's comp-length.
PlanRow DrawnRow(const PlanRow& row, std::int32_t compLength)
{
    PlanRow drawn = row;
    drawn.texts.compLength = std::to_string(compLength);
    drawn.values[ParameterIndex(*FindParameter("comp-length"))] = compLength;
    return drawn;
}

// The files of each row, as indices into the batch's files.
std::vector<std::vector<std::size_t>> FilesByRow(const std::vector<BatchFile>& files, std::size_t rows)
{
    std::vector<std::vector<std::size_t>> byRow(rows);
    for (std::size_t index = 0; index < files.size(); ++index)
        byRow[files[index].row].push_back(index);
    return byRow;
}

} // namespace

int RunBatch(const RenderRequest& request, std::ostream& errors, bool errorsIsTerminal)
{
    Plan plan;
    std::vector<BatchFile> files;
    try {
        plan = ReadPlan(*request.plan);
        files = NameBatchFiles(plan, request.namePattern, request.withComparison);
    } catch (const UsageError& error) {
        errors << "mlstim-render: " << error.what() << '\n';
        return RenderExit::BadUsage;
    } catch (const Error& error) {
        errors << "mlstim-render: " << error.message() << '\n';
        return RenderExit::BadField;
    }

    const fs::path folder = *request.outputDir;
    try {
        MakeFolders(folder.string());
    } catch (const FileError& error) {
        errors << "mlstim-render: " << error.message() << '\n';
        return RenderExit::WriteFailed;
    }

    // Every entry but the hash is known before drawing: the boxes come from
    // the layout. A method's comparison has a row of its own (a deque keeps
    // the entries' pointers to them valid as it grows).
    std::deque<PlanRow> drawnRows;
    std::vector<const PlanRow*> rowOfFile;
    std::vector<ManifestEntry> entries;
    for (const BatchFile& file : files) {
        const PlanRow& row =
            file.compLength ? drawnRows.emplace_back(DrawnRow(plan.rows[file.row], *file.compLength)) : plan.rows[file.row];
        rowOfFile.push_back(&row);
        const StimulusDescription description = DescribeStimuli(row.texts, row.kind);
        const ComparisonFigure& comparison = description.comparison;
        entries.push_back({&row, file.comparison, file.name, {},
                           file.comparison ? OutlinePlacement{comparison.bar.first(), comparison.bar.last()}
                                           : description.mainLine});
    }

    // Every image goes through one batch: each thread writes its files beside
    // their names; whenever a chunk of them waits, they are flushed to the
    // disk together and only then renamed into place, while the other
    // threads go on drawing; the last chunk follows once drawing has stopped.
    SafeFileBatch batch;
    std::mutex failureMutex;
    std::optional<std::string> failure;
    const std::vector<std::vector<std::size_t>> filesByRow = FilesByRow(files, plan.rows.size());
    auto renderRow = [&](std::size_t rowIndex) {
        const PlanRow& row = plan.rows[rowIndex];
        // Fresh surfaces for every row, as a separate mlstim-render run
        // would draw it.
        Canvas test;
        Canvas comparison;
        DrawTestStimulus(test, comparison, row.texts, row.kind);
        for (const std::size_t index : filesByRow[rowIndex]) {
            const BatchFile& file = files[index];
            const std::string path = (folder / file.name).string();
            try {
                // A method's comparison at its length, on fresh surfaces as
                // the session draws each trial.
                Canvas methodTest;
                Canvas methodComparison;
                if (file.compLength)
                    DrawTestStimulus(methodTest, methodComparison, rowOfFile[index]->texts, row.kind);
                const Surface& surface = file.compLength ? methodComparison.surface()
                                         : file.comparison ? comparison.surface()
                                                           : test.surface();
                const std::vector<std::uint8_t> bytes
                    = EncodeImage(surface, request.format.value_or(FormatForPath(file.name)));
                batch.add(path, bytes);
                entries[index].sha256 = Sha256Hex(bytes);
            } catch (const Error& error) {
                const std::lock_guard lock(failureMutex);
                if (!failure)
                    failure = LocatedMessage(error, path);
                return false;
            }
        }
        try {
            batch.commitIfPending(BatchChunkFiles, BatchChunkBytes);
        } catch (const Error& error) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = LocatedMessage(error, folder.string());
            return false;
        }
        return true;
    };

    Progress progress(errors, errorsIsTerminal && !request.quiet, plan.rows.size());
    RunTasks(plan.rows.size(), BatchThreads, renderRow, [&](std::size_t ended) { progress.show(ended); });
    progress.end();
    // After a failure the files already made are put in place all the same:
    // they are complete, and the message lists them. The manifest comes
    // last, after every image is in place, so it names only files that are
    // there.
    try {
        batch.commit();
    } catch (const Error& error) {
        if (!failure)
            failure = LocatedMessage(error, folder.string());
    }
    if (failure) {
        const std::vector<std::string> placed = batch.placed();
        const std::set<std::string> placedPaths(placed.begin(), placed.end());
        std::vector<std::string> names;
        for (const BatchFile& file : files)
            if (placedPaths.contains((folder / file.name).string()))
                names.push_back(file.name);
        errors << "mlstim-render: " << *failure << '\n' << WrittenList(names, files.size()) << '\n';
        return RenderExit::WriteFailed;
    }

    const std::string manifest = (folder / ManifestName).string();
    try {
        const std::string csv = ManifestCsv(entries);
        WriteFileSafely(manifest, {reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()});
    } catch (const Error& error) {
        errors << "mlstim-render: " << LocatedMessage(error, manifest) << '\n'
               << Say("画像ファイル " + std::to_string(entries.size())
                          + " 個はすべて完全に書きましたが、マニフェストは書けませんでした",
                      "all " + std::to_string(entries.size())
                          + " image files were written, complete; the manifest was not")
               << '\n';
        return RenderExit::WriteFailed;
    }
    return RenderExit::Done;
}

} // namespace mlstim
