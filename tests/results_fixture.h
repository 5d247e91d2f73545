#pragma once

// Results files for the analysis tests, written row by row with the
// session's own row format, so the files are exactly what a session leaves.

#include <array>
#include <filesystem>
#include <optional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "language/language.h"
#include "experiment/design/rating_scale.h"
#include "experiment/records/results_row.h"
#include "experiment/records/sidecar.h"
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

// A sidecar for a results file: the session's record with its viewing,
// and the seed and sequence (every trial in block 1, line 2, comparison on
// the right) that the rows above are written with.
inline void WriteSidecarFor(const std::filesystem::path& path, const std::string& participant, bool finished,
                            double pixelPitchMm = 0.25, std::size_t trials = 3, const std::string& planFile = "plan.csv")
{
    SessionRecord record;
    record.participant = participant;
    record.planFile = planFile;
    record.seed = 7;
    record.planSha256 = std::string(64, '0');
    record.pixelPitchMm = pixelPitchMm;
    record.viewingDistanceCm = 57;
    record.startTime = "2026-12-15T06:00:00+09:00";
    record.finished = finished;
    for (std::size_t i = 0; i < trials; ++i)
        record.trials.push_back(SidecarTrial{static_cast<std::int32_t>(i + 1), 1, 2, Side::Right});
    WriteSidecar(path.string(), record);
}

// A results row of a classic method as the session writes it: the
// comparison presented in the comp-length text, no rating.
inline ResultRow Presented(const std::string& participant, std::int32_t trial, const std::string& method,
                    std::int32_t presentation, std::int32_t series, const std::string& direction, std::int32_t length,
                    const std::string& answer, bool reversal = false)
{
    ResultRow row;
    row.participant = participant;
    row.plan = "methods.csv";
    row.seed = 7;
    row.trial = trial;
    row.block = 1;
    row.planLine = 2;
    row.kind = "inward";
    row.texts.*FindParameter("main-length")->text = "150";
    row.texts.*FindParameter("comp-length")->text = std::to_string(length);
    row.rtMs = 700;
    row.time = "2026-12-15T06:00:00+09:00";
    row.mainLengthDeg = 3.7;
    row.compLengthDeg = 3.7;
    row.method = method;
    row.presentation = presentation;
    row.series = series;
    row.direction = direction;
    row.startLength = direction.empty() ? 0 : 150;
    row.answer = answer;
    row.reversal = reversal;
    row.step = method == "staircase" && presentation > 1 ? 4 : 0;
    return row;
}

// A session by every method: written with the session's own row format,
// so the file is what a session leaves.
inline std::vector<ResultRow> MethodsSession(const std::string& participant)
{
    std::vector<ResultRow> rows;
    std::int32_t trial = 0;
    const std::int32_t settings[] = {152, 141, 149, 146, 155, 139};
    for (std::int32_t i = 0; i < 6; ++i) {
        ++trial;
        rows.push_back(Presented(participant, trial, "adjustment", 1, i + 1, i % 2 == 0 ? "descending" : "ascending",
                                 settings[i], "accepted"));
    }
    // Limits: descending series change at 155 -> 150 and 160 -> 155,
    // ascending at 135 -> 140 and 140 -> 145 (transitions 152.5, 157.5,
    // 137.5, 142.5).
    const auto limits = [&](bool descending, std::vector<std::pair<std::int32_t, const char*>> steps) {
        ++trial;
        std::int32_t presentation = 0;
        for (const auto& [length, answer] : steps)
            rows.push_back(Presented(participant, trial, "limits", ++presentation, trial,
                                     descending ? "descending" : "ascending", length, answer));
    };
    limits(true, {{165, "longer"}, {160, "longer"}, {155, "longer"}, {150, "equal"}});
    limits(false, {{130, "shorter"}, {135, "shorter"}, {140, "equal"}});
    limits(true, {{165, "longer"}, {160, "longer"}, {155, "equal"}});
    limits(false, {{130, "shorter"}, {135, "shorter"}, {140, "shorter"}, {145, "equal"}});
    // Constant stimuli: the constant fixture of tests/r/methods_fixtures.R,
    // interleaved as a shuffled sequence would.
    const std::int64_t comparison[] = {0, 1, 1, 3, 5, 6, 8, 9, 10};
    for (std::int64_t i = 0; i < 10; ++i) {
        for (std::size_t l = 0; l < 9; ++l)
            rows.push_back(Presented(participant, ++trial, "constant", 1, 0, "", 130 + 5 * static_cast<std::int32_t>(l),
                                     i < comparison[l] ? "comparison" : "test"));
    }
    // A staircase of two interleaved tracks, 1 from 180 down and 2 from 120
    // up, by 4 px, for an observer who sees the comparison longer above
    // 150 px: each track turns at every step around 150.
    ++trial;
    std::array<std::int32_t, 2> length{180, 120};
    std::array<std::optional<bool>, 2> last;
    std::int32_t presentation = 0;
    for (std::int32_t k = 0; k < 20; ++k) {
        for (std::size_t t = 0; t < 2; ++t) {
            const bool longer = length[t] > 150;
            const bool reversal = last[t] && *last[t] != longer;
            rows.push_back(Presented(participant, trial, "staircase", ++presentation, static_cast<std::int32_t>(t + 1),
                                     t == 0 ? "descending" : "ascending", length[t], longer ? "comparison" : "test",
                                     reversal));
            last[t] = longer;
            length[t] += longer ? -4 : 4;
        }
    }
    return rows;
}

// A fresh, empty folder for one test, of this process alone: test programs
// that share a fixture's names may run at the same time.
inline std::filesystem::path TestFolder(const std::string& name)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("mlstim-analysis-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace mlstim::testing
