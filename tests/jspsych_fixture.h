#pragma once

// jsPsych exports for the analysis tests, as a study built on the mlstim
// plugin saves them: the trials' data objects with the fields the plugin
// and jsPsych give them (web/jspsych-plugin-mlstim/src/index.js), written
// as jsPsych 8's DataCollection writes them: csv() quotes every value,
// doubles a quote, writes null, an object or an array as its JSON text and a
// missing field as nothing, under a header of every field in the order first
// seen, each line ended by CRLF; json() is JSON.stringify of the array.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "experiment/base/csv.h"
#include "experiment/records/results_row.h"

namespace mlstim::testing {

using Trial = nlohmann::ordered_json;

// jsPsych's own fields, which every trial gets after its plugin's.
inline void AddJsPsychFields(Trial& trial, const std::string& type, int index)
{
    trial["trial_type"] = type;
    trial["trial_index"] = index;
    trial["plugin_version"] = type == "mlstim" ? "1.0.0" : "2.0.0";
    trial["time_elapsed"] = 1500 + 2100 * index;
}

// An instruction screen of jsPsych's html-keyboard-response plugin.
inline Trial Instructions(int index)
{
    Trial trial;
    trial["rt"] = 2310;
    trial["stimulus"] = "<p>Rate the line, \"1\" to \"7\",\nwith the keys.</p>";
    trial["response"] = " ";
    AddJsPsychFields(trial, "html-keyboard-response", index);
    return trial;
}

// A trial of the mlstim plugin as its data holds it: results_line, and
// every column of the row under its own name as text; with no row (one of
// other_keys ended the trial) all of them null.
inline Trial MlstimTrial(int index, const ResultRow* row, const std::string& key = "5")
{
    Trial trial;
    trial["key"] = key;
    trial["rt"] = 812.5;
    trial["sha256"] = std::string(64, 'a');
    trial["device_pixel_ratio"] = 1.5;
    trial["results_line"] = nullptr;
    trial["results_lines"] = nullptr;
    trial["error"] = nullptr;
    std::vector<std::string> cells;
    if (row) {
        std::string line = FormatResultRow(*row);
        line.resize(line.size() - 2); // without its CRLF
        trial["results_line"] = line;
        CsvReader csv(CsvReader::Tail::Accept, [&](const CsvRecord& record) {
            cells.assign(record.cells.begin(), record.cells.end());
        });
        csv.feed(line);
        csv.finish();
    }
    const std::vector<std::string>& names = ResultColumns();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != "rating")
            trial[names[i]] = row ? Trial(cells[i]) : Trial(nullptr);
    }
    trial["rating"] = row ? Trial(row->rating) : Trial(nullptr);
    trial["interval_key"] = nullptr;
    AddJsPsychFields(trial, "mlstim", index);
    return trial;
}

// A trial of several rows (a method's series): results_lines, and a null
// results_line.
inline Trial MlstimSeries(int index, const std::vector<ResultRow>& rows)
{
    Trial trial;
    trial["rt"] = 4020;
    trial["results_line"] = nullptr;
    Trial lines = Trial::array();
    for (const ResultRow& row : rows) {
        std::string line = FormatResultRow(row);
        line.resize(line.size() - 2);
        lines.push_back(line);
    }
    trial["results_lines"] = lines;
    AddJsPsychFields(trial, "mlstim", index);
    return trial;
}

// jsPsych.data.get().csv()
inline std::string JsPsychCsv(const std::vector<Trial>& trials)
{
    std::vector<std::string> columns;
    for (const Trial& trial : trials) {
        for (const auto& field : trial.items()) {
            if (std::find(columns.begin(), columns.end(), field.key()) == columns.end())
                columns.push_back(field.key());
        }
    }
    const auto quoted = [](const std::string& value) {
        std::string cell = "\"";
        for (const char c : value)
            cell += c == '"' ? std::string("\"\"") : std::string(1, c);
        return cell + "\"";
    };
    std::string csv;
    for (std::size_t i = 0; i < columns.size(); ++i)
        csv += (i > 0 ? "," : "") + quoted(columns[i]);
    csv += "\r\n";
    for (const Trial& trial : trials) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto field = trial.find(columns[i]);
            std::string value;
            if (field != trial.end())
                value = field->is_string() ? field->get<std::string>() : field->dump();
            csv += (i > 0 ? "," : "") + quoted(value);
        }
        csv += "\r\n";
    }
    return csv;
}

// jsPsych.data.get().json(), or .json(true) as jsPsych shows the data on
// the page (indented by tabs).
inline std::string JsPsychJson(const std::vector<Trial>& trials, bool pretty = false)
{
    Trial array = Trial::array();
    for (const Trial& trial : trials)
        array.push_back(trial);
    return pretty ? array.dump(1, '\t') : array.dump();
}

} // namespace mlstim::testing
