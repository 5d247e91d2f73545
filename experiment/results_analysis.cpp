#include "experiment/results_analysis.h"

#include <filesystem>
#include <set>

#include "experiment/results_reader.h"
#include "experiment/sidecar.h"
#include "files/read_file.h"

namespace mlstim {

void TallyResultsFile(const std::string& path, RatingTally& tally, std::vector<std::string>& warnings)
{
    std::set<std::string> participants;
    const ResultsSummary summary = ReadResults(path, [&](const ResultRow& row, std::int64_t line) {
        if (!tally.add(row.participant, ConditionKey{row.kindIndex, row.values}, row.rating, row.withdrawn))
            throw ResultsError(path, line, "a withdrawal with no earlier rating of trial " +
                                               std::to_string(row.trial) + " to withdraw");
        participants.insert(row.participant);
    });
    if (summary.tornTail)
        warnings.push_back(path + ": line " + std::to_string(summary.tornTail->line) +
                           ": an unfinished last line (" + std::to_string(summary.tornTail->bytes) +
                           " bytes), left by an interrupted write, is skipped");
    if (summary.rows == 0)
        warnings.push_back(path + ": no ratings");

    const std::string sidecarPath = std::filesystem::path(path).replace_extension(".json").string();
    if (!PathExists(sidecarPath))
        return;
    Viewing viewing;
    try {
        const SessionRecord record = ReadSidecar(sidecarPath);
        if (record.pixelPitchMm > 0)
            viewing.pixelPitchMm = record.pixelPitchMm;
        if (record.viewingDistanceCm > 0)
            viewing.viewingDistanceCm = record.viewingDistanceCm;
    } catch (const Error& fault) {
        warnings.push_back(std::string(fault.what()) + " (the sidecar is not used)");
        return;
    }
    for (const std::string& participant : participants)
        tally.addViewing(participant, viewing);
}

} // namespace mlstim
