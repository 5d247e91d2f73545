// Plans, participant IDs and the language.
#include <string>

#include "experiment/participant.h"
#include "experiment/plan.h"
#include "stimulus/language.h"
#include "web/module/mlstim_web.h"
#include "web/module/web_json.h"

using namespace mlstim;
using namespace mlstim::web;

extern "C" void mlstim_set_language(int english)
{
    SetLanguage(english ? Language::English : Language::Japanese);
}

extern "C" const char* mlstim_plan_read(const char* bytes, int length, const char* name)
{
    return Guarded([&] {
        const Plan plan = ParsePlan(std::string_view(bytes, length > 0 ? static_cast<std::size_t>(length) : 0), name);
        Json rows = Json::array();
        for (const PlanRow& row : plan.rows)
            rows.push_back({{"line", row.line},
                            {"label", row.label},
                            {"kind", row.kindText},
                            {"repeats", row.repeats},
                            {"texts", TextsToJson(row.texts)}});
        return Answer({{"fileName", plan.fileName},
                       {"sha256", plan.sha256},
                       {"trialCount", plan.trialCount()},
                       {"rows", rows}});
    });
}

extern "C" const char* mlstim_participant_problem(const char* id)
{
    return Guarded([&] { return AnswerText(ParticipantProblem(id ? id : "")); });
}
