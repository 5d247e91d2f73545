#include "tools/render_batch.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "experiment/plan.h"
#include "export/file_write.h"
#include "export/image_format.h"
#include "export/sha256.h"
#include "stimulus/canvas.h"
#include "stimulus/describe.h"
#include "tools/manifest.h"
#include "tools/render_batch_names.h"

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
std::string Located(const Error& error, const std::string& path)
{
    if (dynamic_cast<const EFCreateError*>(&error))
        return error.what();
    return path + ": " + error.what();
}

// What a failure part-way leaves: the files before it are complete, the one
// that failed and those after it do not exist (the safe writer leaves no
// partial file), and there is no manifest.
std::string WrittenBefore(const std::vector<ManifestEntry>& written, std::size_t total)
{
    if (written.empty())
        return "no file was written";
    std::string names;
    for (const ManifestEntry& entry : written)
        names += "\n  " + entry.fileName;
    return std::to_string(written.size()) + " of " + std::to_string(total)
           + " files were written before it, complete, and no manifest:" + names;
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
        errors << "mlstim-render: " << error.what() << '\n';
        return RenderExit::BadField;
    }

    const fs::path folder = *request.outputDir;
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        errors << "mlstim-render: " << folder.string() << ": the output folder cannot be made: " << made.message()
               << '\n';
        return RenderExit::WriteFailed;
    }

    Progress progress(errors, errorsIsTerminal && !request.quiet, files.size());
    std::vector<ManifestEntry> written;
    written.reserve(files.size());
    std::optional<std::size_t> drawnRow;
    Canvas test;
    Canvas comparison;
    StimulusDescription description;
    for (const BatchFile& file : files) {
        const PlanRow& row = plan.rows[file.row];
        if (drawnRow != file.row) {
            // Fresh surfaces for every row, as a separate mlstim-render run
            // would draw it.
            test = Canvas();
            comparison = Canvas();
            DrawTestStimulus(test, comparison, row.texts, row.kind);
            description = DescribeStimuli(row.texts, row.kind);
            drawnRow = file.row;
        }
        const Surface& surface = file.comparison ? comparison.surface() : test.surface();
        const std::string path = (folder / file.name).string();
        ManifestEntry entry{&row, file.comparison, file.name, {}, description.mainLine};
        if (file.comparison)
            entry.mainLine = OutlinePlacement{description.comparison.bar.first(), description.comparison.bar.last()};
        try {
            const std::vector<std::uint8_t> bytes = EncodeImage(surface, request.format.value_or(FormatForPath(file.name)));
            WriteFileSafely(path, bytes);
            entry.sha256 = Sha256Hex(bytes);
        } catch (const Error& error) {
            progress.end();
            errors << "mlstim-render: " << Located(error, path) << '\n' << WrittenBefore(written, files.size()) << '\n';
            return RenderExit::WriteFailed;
        }
        written.push_back(std::move(entry));
        progress.show(written.size());
    }
    progress.end();

    const std::string manifest = (folder / ManifestName).string();
    try {
        const std::string csv = ManifestCsv(written);
        WriteFileSafely(manifest, {reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()});
    } catch (const Error& error) {
        errors << "mlstim-render: " << Located(error, manifest) << "\nall " << written.size()
               << " image files were written, complete; the manifest was not\n";
        return RenderExit::WriteFailed;
    }
    return RenderExit::Done;
}

} // namespace mlstim
