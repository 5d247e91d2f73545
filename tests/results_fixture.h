#pragma once

// Results files for the analysis tests, written row by row with the
// session's own row format, so the files are exactly what a session leaves.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "experiment/language.h"
#include "experiment/rating_scale.h"
#include "experiment/results_row.h"
#include "experiment/sidecar.h"
#include "stimulus/parameters.h"

namespace mlstim::testing {

// A rating (1..7) of a condition given as texts: the kind and any
// parameters that differ from their initial texts.
inline ResultRow Rating(const std::string& participant, std::int32_t trial, const std::string& kind,
                        const std::map<std::string, std::string>& texts, std::int32_t rating, bool withdrawn = false)
{
    ResultRow row;
    row.participant = participant;
    row.plan = "plan.csv";
    row.seed = 7;
    row.trial = trial;
    row.block = 1;
    row.planLine = 2;
    row.kind = kind;
    for (const auto& [name, text] : texts)
        row.texts.*FindParameter(name)->text = text;
    row.rating = rating;
    row.wording = std::string(FindRating(rating)->wording);
    row.score = FindRating(rating)->score;
    row.rtMs = 900;
    row.time = "2026-12-15T06:00:00+09:00";
    row.mainLengthDeg = 3.7;
    row.compLengthDeg = 3.7;
    row.withdrawn = withdrawn;
    return row;
}

// The header, the rows, then any bytes (a torn line) as they are.
inline void WriteResults(const std::filesystem::path& path, const std::vector<ResultRow>& rows,
                         const std::string& tail = "")
{
    std::ofstream out(path, std::ios::binary);
    out << ResultsFileHeader();
    for (const ResultRow& row : rows)
        out << FormatResultRow(row);
    out << tail;
}

// The language of what the program says, for one test's span.
class ScopedLanguage {
public:
    explicit ScopedLanguage(Language language)
        : m_before(CurrentLanguage())
    {
        SetLanguage(language);
    }
    ~ScopedLanguage() { SetLanguage(m_before); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    Language m_before;
};

// A sidecar for a results file: the session's record with its viewing.
inline void WriteSidecarFor(const std::filesystem::path& path, const std::string& participant, bool finished,
                            double pixelPitchMm = 0.25, std::size_t trials = 3)
{
    SessionRecord record;
    record.participant = participant;
    record.planFile = "plan.csv";
    record.planSha256 = std::string(64, '0');
    record.pixelPitchMm = pixelPitchMm;
    record.viewingDistanceCm = 57;
    record.startTime = "2026-12-15T06:00:00+09:00";
    record.finished = finished;
    for (std::size_t i = 0; i < trials; ++i)
        record.trials.push_back(SidecarTrial{static_cast<std::int32_t>(i + 1), 1, 2, Side::Right});
    WriteSidecar(path.string(), record);
}

// A fresh, empty folder for one test.
inline std::filesystem::path TestFolder(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() / ("mlstim-analysis-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace mlstim::testing
