// The summary module's call: the closing screen's figure from the texts of a
// session's journal and sidecar, as the page keeps them.
#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"
#include "web/module/web_summary.h"

namespace mlstim::web {

extern "C" const char* mlstim_closing_summary(const char* journal, const char* sidecar)
{
    return Guarded([&] {
        const std::string journalName = "journal", sidecarName = "sidecar";
        const SessionRecord record = ParseSidecar(sidecar ? sidecar : "", sidecarName);
        EffectiveRatings standing;
        ReadResultsText(journal ? journal : "", journalName,
                        [&](const ResultRow& row, std::int64_t line) { standing.add(row, journalName, line); });
        return Reply(ClosingSummary(standing.ratings(), record));
    });
}

} // namespace mlstim::web
