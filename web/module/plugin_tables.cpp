// Writes the jsPsych plugin's tables (jspsych-plugin-mlstim/src/tables.js)
// from the C++ library's own: the twelve parameters, the figure kinds, the
// methods and their plan columns, the results columns and the results
// file's header, and the seven categories' words, the rating instruction
// and the other methods' task sentences in both languages. jsPsych reads a plugin's parameters before
// any module loads, so the plugin takes them from this file, which
// scripts/web.sh makes with Node and which is never edited by hand.
//
//   node mlstim-plugin-tables.js > tables.js
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "experiment/design/method.h"
#include "experiment/design/plan.h"
#include "experiment/design/rating_scale.h"
#include "experiment/records/results_row.h"
#include "experiment/run/run_texts.h"
#include "language/language.h"
#include "stimulus/parameters.h"

namespace {

using Json = nlohmann::ordered_json;

// What the observer does on a trial of each method other than rating, in
// one sentence, as the desktop session's trial screen says it; "{step}"
// stands for the row's step.
Json Tasks()
{
    Json tasks = Json::object();
    for (const mlstim::Method method :
         {mlstim::Method::Adjustment, mlstim::Method::Limits, mlstim::Method::Constant, mlstim::Method::Staircase})
        tasks[std::string(mlstim::MethodName(method))] = mlstim::TaskSentence(method, std::string_view("{step}"));
    return tasks;
}

// The categories' words, the instruction and the tasks in one language.
Json Wording(mlstim::Language language)
{
    mlstim::SetLanguage(language);
    Json words = Json::array();
    for (const mlstim::RatingCategory& category : mlstim::RatingScale)
        words.push_back(std::string(mlstim::ShownWording(category)));
    return {{"categories", words}, {"instruction", mlstim::RatingInstructionText()}, {"tasks", Tasks()}};
}

void Export(const char* name, const Json& value, const char* comment)
{
    std::printf("\n// %s\nexport const %s = %s;\n", comment, name, value.dump().c_str());
}

} // namespace

int main()
{
    std::printf("// Made by scripts/web.sh from mlstim's C++ tables (web/module/plugin_tables.cpp).\n");
    Json parameters = Json::array();
    for (const mlstim::Parameter& parameter : mlstim::Parameters)
        parameters.push_back({{"name", parameter.name}, {"initial", parameter.initialText}});
    Export("Parameters", parameters, "The twelve parameters by the plan's column names, with their initial texts.");
    Json kinds = Json::array();
    for (const mlstim::FigureKindName& kind : mlstim::FigureKindNames)
        kinds.push_back(kind.name);
    Export("Kinds", kinds, "The figure kinds' names.");
    Json methods = Json::array();
    for (const mlstim::Method method : {mlstim::Method::Rating, mlstim::Method::Adjustment, mlstim::Method::Limits,
                                        mlstim::Method::Constant, mlstim::Method::Staircase})
        methods.push_back(std::string(mlstim::MethodName(method)));
    Export("Methods", methods, "The methods' names.");
    Json methodColumns = Json::array();
    for (const mlstim::MethodColumnName& column : mlstim::MethodColumnNames)
        methodColumns.push_back(column.name);
    Export("MethodColumns", methodColumns, "The plan's columns of the methods' settings.");
    Export("DefaultStep", mlstim::MethodSettings{}.step, "The step of a row whose step cell is blank, in pixels.");
    Export("Columns", mlstim::ResultColumns(), "The results row's columns, in the file's order.");
    Export("ResultsHeader", mlstim::ResultsFileHeader(),
           "The results file's header line (with the byte-order mark before it and its CRLF).");
    Export("Wording", {{"ja", Wording(mlstim::Language::Japanese)}, {"en", Wording(mlstim::Language::English)}},
           "The categories' words (rating 1 to 7), the instruction above the stimuli (lines separated by \\n) and the "
           "other methods' task sentences.");
}
