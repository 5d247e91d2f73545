/*
 * Builds the manifest of a batch as one CSV string, with header and entry lines assembled
 * separately, so a new column has to go in at the same place in both.
 */
#include "tools/manifest.h"

#include "experiment/base/csv.h"
#include "stimulus/parameters.h"

namespace mlstim {

std::string ManifestCsv(const std::vector<ManifestEntry>& entries)
{
    std::vector<std::string> header{"line", "label", "stimulus", "kind", "kind-value"};
    for (const Parameter& parameter : Parameters) {
        header.emplace_back(parameter.name);
        header.push_back(std::string(parameter.name) + "-value");
    }
    for (const char* name : {"file", "sha256", "main-first-column", "main-first-row", "main-last-column",
                             "main-last-row"})
        header.emplace_back(name);

    std::string csv(CsvByteOrderMark);
    AppendCsvLine(csv, header);
    for (const ManifestEntry& entry : entries) {
        // The pointer is followed unchecked, so the plan that owns the row has to outlive this
        // call.
        const PlanRow& row = *entry.row;
        std::vector<std::string> cells{std::to_string(row.line), row.label, entry.comparison ? "comparison" : "test",
                                       row.kindText, std::to_string(row.kind)};
        // Goes by index because values[i] belongs to Parameters[i]; the order matches the header's
        // loop.
        for (std::size_t i = 0; i < Parameters.size(); ++i) {
            cells.push_back(row.texts.*Parameters[i].text);
            cells.push_back(std::to_string(row.values[i]));
        }
        cells.push_back(entry.fileName);
        cells.push_back(entry.sha256);
        // The zeros only fill the list when there is no box; the cells are then left empty, since
        // 0 is also a valid pixel position.
        for (const std::int32_t value : {entry.mainLine ? entry.mainLine->first.x : 0,
                                         entry.mainLine ? entry.mainLine->first.y : 0,
                                         entry.mainLine ? entry.mainLine->last.x : 0,
                                         entry.mainLine ? entry.mainLine->last.y : 0})
            cells.push_back(entry.mainLine ? std::to_string(value) : "");
        AppendCsvLine(csv, cells);
    }
    return csv;
}

} // namespace mlstim
