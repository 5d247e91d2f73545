// Plans and participant IDs.
#include <string>

#include "experiment/design/participant.h"
#include "experiment/design/plan.h"
#include "language/language.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"
#include "web/module/web_plan.h"

namespace mlstim::web {

// Reads a plan and lets it through only when its rows are all ratings, then gives the page its
// rows, hash and trial count as JSON. The plan call goes through ReadBrowserPlan, so a plan with a
// refused row ends in an error and none of its rows are listed. The participant call is separate
// and needs no plan.
Plan ReadBrowserPlan(std::string_view bytes, const std::string& name)
{
    Plan plan = ParsePlan(bytes, name);
    for (const PlanRow& row : plan.rows) {
        // The first row of another method ends the check, so the error names that row's line even
        // when later rows would be refused too.
        if (row.method != Method::Rating) {
            const std::string method(MethodName(row.method));
            throw PlanError(plan.path, row.line, "method",
                            Say("測定法 '" + method + "' はブラウザー版では行えません（ブラウザー版は評定だけを行います。"
                                "この計画は mlstim-session で行ってください）",
                                "the method '" + method + "' does not run in the browser (the browser edition runs "
                                "ratings only: run this plan with mlstim-session)"));
        }
    }
    return plan;
}

} // namespace mlstim::web

using namespace mlstim;
using namespace mlstim::web;

extern "C" const char* mlstim_plan_read(const char* bytes, int length, const char* name)
{
    return Guarded([&] {
        // A length of zero or less gives an empty view; cast directly, -1 would become the largest
        // size_t.
        const Plan plan =
            ReadBrowserPlan(std::string_view(bytes, length > 0 ? static_cast<std::size_t>(length) : 0), name);
        Json rows = Json::array();
        for (const PlanRow& row : plan.rows)
            rows.push_back({{"line", row.line},
                            {"label", row.label},
                            {"kind", row.kindText},
                            {"repeats", row.repeats},
                            {"texts", TextsToJson(row.texts)}});
        return Reply({{"fileName", plan.fileName},
                       {"sha256", plan.sha256},
                       {"trialCount", plan.trialCount()},
                       {"rows", rows}});
    });
}

extern "C" const char* mlstim_participant_problem(const char* id)
{
    // Null counts as the empty ID.
    return Guarded([&] { return ReplyText(ParticipantProblem(id ? id : "")); });
}
