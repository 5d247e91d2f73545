#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "experiment/analysis/analysis_files.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/records/jspsych_export.h"
#include "experiment/report/summary_files.h"
#include "tests/jspsych_fixture.h"
#include "tests/results_fixture.h"

namespace mlstim {
namespace {

using testing::Instructions;
using testing::JsPsychCsv;
using testing::JsPsychJson;
using testing::MlstimSeries;
using testing::MlstimTrial;
using testing::Presented;
using testing::Rating;
using testing::ScopedLanguage;
using testing::TestFolder;
using testing::Trial;
namespace fs = std::filesystem;

// A study of three rated trials between an instruction screen and a
// closing one, with a trial that Escape ended without a rating and a
// limits series of four rows.
const ResultRow First = Rating("P01", 1, "inward", {{"comp-length", "130"}}, 5);
// Its label is quoted in the results line, and quoted again in the CSV.
const ResultRow Second = [] {
    ResultRow row = Rating("P01", 2, "inward", {{"comp-length", "170"}}, 2);
    row.label = "a, \"quoted\" label";
    return row;
}();
const ResultRow Third = Rating("P01", 4, "outward", {}, 4);
const std::vector<ResultRow> Series = [] {
    std::vector<ResultRow> rows;
    const std::pair<std::int32_t, const char*> steps[] = {{165, "longer"}, {160, "longer"}, {155, "equal"}, {150, "equal"}};
    std::int32_t presentation = 0;
    for (const auto& [length, answer] : steps) {
        ResultRow row = Presented("P01", 3, "limits", ++presentation, 1, "descending", length, answer);
        row.plan = "plan.csv";
        rows.push_back(row);
    }
    return rows;
}();

std::vector<Trial> Study()
{
    return {Instructions(0),        MlstimTrial(1, &First),  MlstimTrial(2, &Second), MlstimSeries(3, Series),
            MlstimTrial(4, nullptr, "Escape"), MlstimTrial(5, &Third), Instructions(6)};
}

struct Read {
    std::vector<ResultRow> rows;
    std::vector<std::int64_t> lines;
    ResultsSummary summary;
};

Read ReadText(const std::string& bytes, ExportKind kind)
{
    Read read;
    read.summary = ReadExportText(bytes, kind, "study.csv", [&](const ResultRow& row, std::int64_t line) {
        read.rows.push_back(row);
        read.lines.push_back(line);
    });
    return read;
}

// Each export, with the line where each of its rows' trials begins: the
// CSV's header is line 1 and the instruction's quoted line break makes its
// record two lines; the JSON is one line, or one per field when indented.
struct ExportCase {
    const char* name;
    ExportKind kind;
    std::string bytes;
    std::vector<std::int64_t> lines;
};

void PrintTo(const ExportCase& export_, std::ostream* out)
{
    *out << export_.name;
}

class Exports : public ::testing::TestWithParam<ExportCase> {};

TEST_P(Exports, GiveTheResultsRowsOfTheMlstimTrialsInOrder)
{
    const ExportCase& export_ = GetParam();
    EXPECT_EQ(ExportKindOf(export_.bytes), export_.kind);
    const Read read = ReadText(export_.bytes, export_.kind);
    std::vector<std::string> rows;
    for (const ResultRow& row : read.rows)
        rows.push_back(FormatResultRow(row));
    std::vector<std::string> expected{FormatResultRow(First), FormatResultRow(Second)};
    for (const ResultRow& row : Series)
        expected.push_back(FormatResultRow(row));
    expected.push_back(FormatResultRow(Third));
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(read.lines, export_.lines);
    EXPECT_EQ(read.summary.rows, 7);
    EXPECT_FALSE(read.summary.tornTail);
}

// The lines of the indented JSON: each trial's '{' is on the line after
// the last one's closing '}'; a trial takes a line per field and two more,
// results_lines one per line and two more.
std::vector<std::int64_t> IndentedLines()
{
    std::vector<std::int64_t> lines;
    std::int64_t line = 2;
    for (const Trial& trial : Study()) {
        const std::int64_t count = trial.contains("results_lines") ? trial["results_lines"].size() : 0;
        if (trial.contains("results_line") && !trial["results_line"].is_null())
            lines.push_back(line);
        if (count > 0)
            lines.insert(lines.end(), static_cast<std::size_t>(count), line);
        line += static_cast<std::int64_t>(trial.size()) + 2 + (count > 0 ? count + 1 : 0);
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    JsPsych, Exports,
    ::testing::Values(ExportCase{"Csv", ExportKind::JsPsychCsv, JsPsychCsv(Study()), {4, 5, 6, 6, 6, 6, 8}},
                      ExportCase{"CsvWithByteOrderMark", ExportKind::JsPsychCsv,
                                 std::string(CsvByteOrderMark) + JsPsychCsv(Study()), {4, 5, 6, 6, 6, 6, 8}},
                      ExportCase{"Json", ExportKind::JsPsychJson, JsPsychJson(Study()), {1, 1, 1, 1, 1, 1, 1}},
                      ExportCase{"IndentedJson", ExportKind::JsPsychJson, JsPsychJson(Study(), true),
                                 IndentedLines()}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return info.param.name; });

// A fault inside an export names the file, the line and, where the line
// does not find it, the trial and its row.
struct FaultCase {
    const char* name;
    ExportKind kind;
    std::string bytes;
    std::int64_t line;
    std::string detail;
};

void PrintTo(const FaultCase& fault, std::ostream* out)
{
    *out << fault.name;
}

class ExportFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ExportFaults, NameTheFileAndWhereInIt)
{
    const ScopedLanguage english(Language::English);
    const FaultCase& fault = GetParam();
    try {
        ReadText(fault.bytes, fault.kind);
        FAIL() << "the export was accepted";
    } catch (const ResultsError& error) {
        EXPECT_EQ(error.file(), "study.csv");
        EXPECT_EQ(error.line(), fault.line);
        EXPECT_EQ(error.detail(), fault.detail);
        EXPECT_EQ(error.message().rfind("study.csv: ", 0), 0u) << error.message();
    }
}

// The study with one text replaced in the results line of the trial at
// `index`, as the export holds it.
std::vector<Trial> WithLine(int index, const std::string& line)
{
    std::vector<Trial> trials = Study();
    trials[static_cast<std::size_t>(index)]["results_line"] = line;
    return trials;
}

std::string Unrated(const ResultRow& row)
{
    std::string line = FormatResultRow(row);
    line.replace(line.find(",right,2,"), 9, ",right,9,");
    return line.substr(0, line.size() - 2);
}

std::vector<Trial> WithSeriesRow(std::size_t row, const std::string& from, const std::string& to)
{
    std::vector<Trial> trials = Study();
    std::string line = trials[3]["results_lines"][row];
    line.replace(line.find(from), from.size(), to);
    trials[3]["results_lines"][row] = line;
    return trials;
}

std::vector<Trial> WithField(int index, const char* field, Trial value)
{
    std::vector<Trial> trials = Study();
    trials[static_cast<std::size_t>(index)][field] = std::move(value);
    return trials;
}

const std::string CutShort = JsPsychJson(Study(), true).substr(0, 200);
const std::string NotARating = "column 'rating': '9' is not a rating from 1 to 7";

INSTANTIATE_TEST_SUITE_P(
    JsPsych, ExportFaults,
    ::testing::Values(
        FaultCase{"CsvBadRow", ExportKind::JsPsychCsv, JsPsychCsv(WithLine(2, Unrated(Second))), 5, NotARating},
        FaultCase{"JsonBadRow", ExportKind::JsPsychJson, JsPsychJson(WithLine(2, Unrated(Second))), 1,
                  "trial_index 2: " + NotARating},
        FaultCase{"CsvBadRowOfSeveral", ExportKind::JsPsychCsv,
                  JsPsychCsv(WithSeriesRow(1, ",limits,2,", ",limits,0,")), 6,
                  "row 2 of results_lines: column 'presentation': '0' is not a presentation number"},
        FaultCase{"JsonBadRowOfSeveral", ExportKind::JsPsychJson,
                  JsPsychJson(WithSeriesRow(2, ",equal,", ",same,")), 1,
                  "trial_index 3: row 3 of results_lines: column 'answer': 'same' is not an answer of the method "
                  "limits"},
        FaultCase{"CsvRowOfTwoLines", ExportKind::JsPsychCsv,
                  JsPsychCsv(WithLine(1, FormatResultRow(First) + FormatResultRow(Second))), 4,
                  "the results row holds a line break; a results row is one line"},
        FaultCase{"CsvLinesNotAnArray", ExportKind::JsPsychCsv, JsPsychCsv(WithField(3, "results_lines", "[\"a\"")),
                  6, "results_lines is not an array of texts"},
        FaultCase{"JsonLinesNotTexts", ExportKind::JsPsychJson,
                  JsPsychJson(WithField(3, "results_lines", Trial::array({1, 2}))), 1,
                  "trial_index 3: results_lines is not an array of texts"},
        FaultCase{"JsonLineNotText", ExportKind::JsPsychJson, JsPsychJson(WithField(1, "results_line", 7)), 1,
                  "trial_index 1: results_line is not text"},
        FaultCase{"JsonCutShort", ExportKind::JsPsychJson, CutShort, 1 + std::count(CutShort.begin(), CutShort.end(), '\n'),
                  "the text does not read as JSON (is the export cut short?)"},
        FaultCase{"JsonNotAnArray", ExportKind::JsPsychJson, Instructions(0).dump(), 0,
                  "not jsPsych's JSON export (an array of its trials)"},
        FaultCase{"CsvWithoutMlstimTrials", ExportKind::JsPsychCsv, JsPsychCsv({Instructions(0), Instructions(1)}), 0,
                  "the jsPsych export carries no results row of mlstim (no trial has a results_line or "
                  "results_lines)"},
        FaultCase{"JsonOnlyUnratedTrials", ExportKind::JsPsychJson,
                  JsPsychJson({Instructions(0), MlstimTrial(1, nullptr, "Escape")}), 0,
                  "the jsPsych export carries no results row of mlstim (no trial has a results_line or "
                  "results_lines)"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(JsPsychExport, TheFaultIsSaidInTheSessionsLanguage)
{
    const ScopedLanguage japanese(Language::Japanese);
    try {
        ReadText(JsPsychCsv({Instructions(0)}), ExportKind::JsPsychCsv);
        FAIL() << "the export was accepted";
    } catch (const ResultsError& error) {
        EXPECT_EQ(error.message(), "study.csv: jsPsych の書き出しに mlstim の結果の行がありません（results_line "
                                   "または results_lines を持つ試行がありません）");
    }
}

// A save cut short leaves a last trial without its line break: skipped and
// reported, as a results file's torn line is.
TEST(JsPsychExport, ATornLastTrialIsReportedNotRead)
{
    const std::string whole = JsPsychCsv(Study());
    const std::string torn = whole.substr(0, whole.rfind("\r\n", whole.size() - 3) + 2) + "\"2310\",\"<p>Rate";
    const Read read = ReadText(torn, ExportKind::JsPsychCsv);
    EXPECT_EQ(read.summary.rows, 7);
    ASSERT_TRUE(read.summary.tornTail);
    EXPECT_EQ(read.summary.tornTail->line, 9);
}

// By its content whatever its name: a results file, a plan and a sidecar
// are not exports; jsPsych's CSV is, with or without the plugin's columns.
TEST(JsPsychExport, IsKnownByItsFirstBytes)
{
    const std::vector<std::pair<std::string, ExportKind>> cases{
        {ResultsFileHeader() + FormatResultRow(First), ExportKind::None},
        {"kind,fin-angle\r\ninward,30\r\n", ExportKind::None},
        {"{\"participant\": \"P01\"}", ExportKind::None},
        {"", ExportKind::None},
        {"\"rt\",\"stimulus\r\n", ExportKind::None}, // a quote open where the header ends
        {JsPsychCsv({Instructions(0)}), ExportKind::JsPsychCsv},
        {"\"results_lines\"\r\n", ExportKind::JsPsychCsv},
        {" \r\n\t[]", ExportKind::JsPsychJson},
        {std::string(CsvByteOrderMark) + "[{}]", ExportKind::JsPsychJson},
    };
    for (const auto& [start, kind] : cases) {
        SCOPED_TRACE(start);
        EXPECT_EQ(ExportKindOf(start), kind);
    }
}

// The analysis reads an export as a results file without its sidecar, and
// a JSON export named among the inputs is read, where a sidecar is skipped.
TEST(JsPsychExport, TheAnalysisReadsItAsASessionWithoutASidecar)
{
    const ScopedLanguage english(Language::English);
    const auto folder = TestFolder("jspsych");
    const fs::path csv = folder / "study.csv", json = folder / "study.json", results = folder / "P01.plan.csv",
                   sidecar = folder / "P02.plan.json";
    std::ofstream(csv, std::ios::binary) << JsPsychCsv(Study());
    std::ofstream(json, std::ios::binary) << JsPsychJson(Study(), true);
    std::vector<ResultRow> rows{First, Second};
    rows.insert(rows.end(), Series.begin(), Series.end());
    rows.push_back(Third);
    testing::WriteResults(results, rows);
    testing::WriteSidecarFor(sidecar, "P02", true);

    const AnalysisInputs inputs = ChooseInputs(
        {csv.string(), json.string(), sidecar.string()}, (folder / "analysis").string());
    EXPECT_EQ(inputs.files, (std::vector<std::string>{csv.string(), json.string()}));
    ASSERT_EQ(inputs.notes.size(), 1u);

    const auto tally = [](const std::string& path, std::vector<std::string>& warnings) {
        RatingTally tally;
        TallyResultsFile(path, tally, warnings);
        return Analyse(tally);
    };
    std::vector<std::string> resultsWarnings;
    const Analysis expected = tally(results.string(), resultsWarnings);
    for (const fs::path& path : {csv, json}) {
        SCOPED_TRACE(path);
        std::vector<std::string> warnings;
        const Analysis analysis = tally(path.string(), warnings);
        EXPECT_EQ(analysis.ratings, 3);
        // Every summary file but the one that names the file read.
        const std::vector<SummaryFile> files = SummaryFiles(analysis), expectedFiles = SummaryFiles(expected);
        ASSERT_EQ(files.size(), expectedFiles.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (std::string(files[i].name) != SessionsFileName) {
                EXPECT_EQ(files[i].text, expectedFiles[i].text) << files[i].name;
            }
        }
        ASSERT_EQ(analysis.sessions.size(), 1u);
        EXPECT_FALSE(analysis.sessions[0].hasSidecar);
        EXPECT_EQ(analysis.sessions[0].methodTrials, 1);
        EXPECT_EQ(warnings, std::vector<std::string>{path.string() + ": a jsPsych export has no sidecar: this "
                                                                     "session's illusion is not given in mm or degrees"});
    }
}

} // namespace
} // namespace mlstim
