// Writes the jsPsych plugin's tables (jspsych-plugin-mlstim/src/tables.js)
// from the C++ library's own: the twelve parameters, the figure kinds, the
// results columns, and the seven categories' words and the rating
// instruction in both languages. jsPsych reads a plugin's parameters before
// any module loads, so the plugin takes them from this file, which
// scripts/web.sh makes with Node and which is never edited by hand.
//
//   node mlstim-plugin-tables.js > tables.js
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "experiment/design/rating_scale.h"
#include "experiment/records/results_row.h"
#include "language/language.h"
#include "stimulus/parameters.h"

namespace {

using Json = nlohmann::ordered_json;

// The categories' words and the instruction in one language.
Json Wording(mlstim::Language language)
{
    mlstim::SetLanguage(language);
    Json words = Json::array();
    for (const mlstim::RatingCategory& category : mlstim::RatingScale)
        words.push_back(std::string(mlstim::ShownWording(category)));
    return {{"categories", words}, {"instruction", mlstim::RatingInstructionText()}};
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
    Export("Columns", mlstim::ResultColumns(), "The results row's columns, in the file's order.");
    Export("Wording", {{"ja", Wording(mlstim::Language::Japanese)}, {"en", Wording(mlstim::Language::English)}},
           "The categories' words (rating 1 to 7) and the instruction above the stimuli (lines separated by \\n).");
}
