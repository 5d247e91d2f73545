#include "experiment/analysis_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "experiment/csv.h"
#include "experiment/rating_scale.h"

namespace mlstim {

namespace {

std::string Padded(const std::string& text, std::size_t width, bool right = true)
{
    // Column widths count characters as a terminal shows them; Japanese
    // text is not padded here, only numbers and ASCII names.
    if (text.size() >= width)
        return text;
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

std::string Signed(std::optional<double> value, int decimals)
{
    if (!value || !std::isfinite(*value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%+.*f", decimals, *value);
    return text;
}

std::string CsvNumber(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", *value);
    return text;
}

std::string Shown(const ConditionKey& condition, const std::vector<std::size_t>& varying)
{
    std::string text = FigureKindText(condition.kind);
    for (const std::size_t i : varying)
        text += " " + std::string(Parameters[i].name) + "=" + std::to_string(condition.values[i]);
    return text;
}

// A table row of counts and figures; the pooled rows end with the scale
// value (a dash when there is none), a participant's rows have no column
// there.
std::string CountsRow(const std::string& name, const CategoryCounts& counts, const ScoreSummary& summary,
                      const std::optional<std::optional<double>>& scale, std::size_t nameWidth)
{
    std::string line = "  " + Padded(name, nameWidth, false) + Padded(std::to_string(summary.n), 6);
    for (const std::int64_t count : counts.byRating)
        line += Padded(std::to_string(count), 5);
    line += Padded(Signed(summary.mean, 3), 8) + Padded(FixedOrDash(summary.sd, 3), 7) +
            Padded(FixedOrDash(summary.se, 3), 7);
    if (scale)
        line += Padded(Signed(*scale, 3), 8);
    return line + "\n";
}

std::string IllusionText(const std::optional<Illusion>& illusion)
{
    if (!illusion)
        return "";
    std::string text = "illusion " + Signed(illusion->pixels, 2) + " px, " + Signed(illusion->percent, 2) + " %";
    text += ", " + (illusion->millimetres ? Signed(illusion->millimetres, 2) + " mm" : std::string("- mm"));
    text += ", " + (illusion->degrees ? Signed(illusion->degrees, 3) + " deg" : std::string("- deg"));
    return text;
}

std::string PseText(const PseResult& pse)
{
    std::string text;
    text += "    interpolation: ";
    if (pse.interpolated.value)
        text += "PSE " + FixedOrDash(pse.interpolated.value, 2) + " px; " + IllusionText(pse.interpolatedIllusion);
    else
        text += "no PSE";
    if (!pse.interpolated.note.empty())
        text += " (" + pse.interpolated.note + ")";
    text += "\n    least squares: ";
    if (pse.leastSquares.pse.value)
        text += "PSE " + FixedOrDash(pse.leastSquares.pse.value, 2) + " px; " +
                IllusionText(pse.leastSquaresIllusion);
    else
        text += "no PSE";
    if (pse.leastSquares.slope)
        text += " (score = " + FixedOrDash(pse.leastSquares.intercept, 4) + " " +
                Signed(pse.leastSquares.slope, 5) + " x length";
    if (!pse.leastSquares.pse.note.empty())
        text += std::string(pse.leastSquares.slope ? "; " : " (") + pse.leastSquares.pse.note;
    if (pse.leastSquares.slope || !pse.leastSquares.pse.note.empty())
        text += ")";
    return text + "\n";
}

std::string FixedValuesText(const Series& series, const std::vector<std::size_t>& varying)
{
    std::string text;
    for (const std::size_t i : varying) {
        if (i == series.parameter)
            continue;
        text += (text.empty() ? "" : " ") + std::string(Parameters[i].name) + "=" +
                std::to_string(series.conditions.front().values[i]);
    }
    return text;
}

} // namespace

std::string FixedOrDash(std::optional<double> value, int decimals)
{
    if (!value || !std::isfinite(*value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

std::string ParameterWords(const Parameter& parameter)
{
    return std::string(parameter.description.substr(0, parameter.description.find(';')));
}

std::vector<std::size_t> VaryingParameters(const Analysis& analysis)
{
    std::vector<std::size_t> varying;
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        for (const ConditionResult& condition : analysis.conditions) {
            if (condition.condition.values[i] != analysis.conditions.front().condition.values[i]) {
                varying.push_back(i);
                break;
            }
        }
    }
    return varying;
}

std::string SeriesName(const SeriesResult& series, const std::vector<SeriesResult>& figure)
{
    std::string name = FigureKindText(series.series.Kind());
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (i == series.series.parameter)
            continue;
        for (const SeriesResult& other : figure) {
            if (other.series.Kind() == series.series.Kind() &&
                other.series.conditions.front().values[i] != series.series.conditions.front().values[i]) {
                name += " " + std::string(Parameters[i].name) + "=" +
                        std::to_string(series.series.conditions.front().values[i]);
                break;
            }
        }
    }
    return name;
}

std::string AnalysisTable(const Analysis& analysis, const std::vector<std::string>& files)
{
    std::string text;
    text += std::to_string(files.size()) + (files.size() == 1 ? " file, " : " files, ") +
            std::to_string(analysis.participants.size()) +
            (analysis.participants.size() == 1 ? " participant, " : " participants, ") +
            std::to_string(analysis.ratings) + " ratings";
    if (analysis.withdrawnRows > 0)
        text += " (" + std::to_string(analysis.withdrawnRows) + " withdrawn, left out)";
    text += "\n";
    if (analysis.conditions.empty())
        return text + "No ratings to analyse.\n";

    if (analysis.viewing.differs)
        text += "Pixel pitch or viewing distance differ between sessions: no illusion in mm or degrees.\n";
    else if (!analysis.viewing.pixelPitchMm)
        text += "No pixel pitch recorded (no sidecar): no illusion in mm or degrees.\n";
    else
        text += "Pixel pitch " + FixedOrDash(analysis.viewing.pixelPitchMm, 4) + " mm, viewing distance " +
                FixedOrDash(analysis.viewing.viewingDistanceCm, 1) + " cm (from the sessions' sidecars).\n";

    const std::vector<std::size_t> varying = VaryingParameters(analysis);
    std::string common;
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (std::find(varying.begin(), varying.end(), i) == varying.end())
            common += " " + std::string(Parameters[i].name) + "=" +
                      std::to_string(analysis.conditions.front().condition.values[i]);
    }
    std::size_t nameWidth = 12;
    std::vector<std::string> names;
    for (const ConditionResult& condition : analysis.conditions) {
        names.push_back(Shown(condition.condition, varying));
        nameWidth = std::max(nameWidth, names.back().size() + 2);
    }
    for (const std::string& participant : analysis.participants)
        nameWidth = std::max(nameWidth, participant.size() + 4);

    text += "\nConditions: mean score +3 (大いに長い) .. -3 (大いに短い); every participant's ratings pooled, then\n"
            "each participant alone. SD with n - 1, SE = SD / sqrt(n); \"-\" where n < 2.\n";
    if (!common.empty())
        text += "All conditions:" + common + "\n";
    text += "  " + Padded("condition", nameWidth, false) + Padded("n", 6);
    for (const RatingCategory& category : RatingScale)
        text += Padded(Signed(category.score, 0), 5);
    text += Padded("mean", 8) + Padded("SD", 7) + Padded("SE", 7) + Padded("scale", 8) + "\n";
    for (std::size_t j = 0; j < analysis.conditions.size(); ++j) {
        const ConditionResult& condition = analysis.conditions[j];
        text += CountsRow(names[j], condition.counts, condition.summary, std::make_optional(condition.scaleValue),
                          nameWidth);
        if (analysis.participants.size() > 1) {
            for (const auto& [participant, figures] : condition.byParticipant)
                text += CountsRow("  " + participant, figures.first, figures.second, std::nullopt, nameWidth);
        }
    }
    if (analysis.participants.size() == 1)
        text += "  (one participant: the rows are that participant's)\n";
    for (std::size_t r = 0; r < RatingScale.size(); ++r) {
        std::int64_t used = 0;
        for (const ConditionResult& condition : analysis.conditions)
            used += condition.counts.byRating[r];
        if (used == 0)
            text += "  Never used: " + std::string(RatingScale[r].wording) + " (" + Signed(RatingScale[r].score, 0) +
                    ")\n";
    }

    text += "\nSuccessive categories (law of categorical judgment, equal dispersions, Guilford's procedure;\n"
            "unit: the common dispersion). " +
            std::string(ProportionRule) + ". " + analysis.scale.origin + ".\n  boundaries:";
    for (std::size_t k = 0; k < analysis.scale.boundaries.size(); ++k)
        text += " " + std::to_string(k + 1) + ":" + Signed(analysis.scale.boundaries[k], 3);
    text += "\n  (boundary k lies above the k lowest categories; \"-\": no condition has a proportion strictly\n"
            "  between 0 and 1 there. The scale values are in the conditions' table.)\n";

    text += "\nSeries: conditions of one kind differing in one parameter.\n";
    if (analysis.series.empty())
        text += "  None: no two conditions of one kind differ in exactly one parameter (a series needs two\n"
                "  points or more).\n";
    const auto printSeries = [&](const std::vector<SeriesResult>& all, bool byParticipant) {
        for (const SeriesResult& series : all) {
            std::vector<SeriesResult> figure;
            for (const SeriesResult& other : all) {
                if (other.series.parameter == series.series.parameter && other.participant == series.participant)
                    figure.push_back(other);
            }
            const Parameter& parameter = Parameters[series.series.parameter];
            text += "\n  " + SeriesName(series, figure) + " along " + std::string(parameter.name) + " (" +
                    ParameterWords(parameter) + ")";
            if (byParticipant)
                text += ", participant " + *series.participant;
            const std::string fixed = FixedValuesText(series.series, varying);
            if (!fixed.empty())
                text += ", " + fixed;
            text += "\n    " + Padded(std::string(parameter.name), 16, false) + Padded("n", 6) + Padded("mean", 8) +
                    Padded("SD", 7) + Padded("SE", 7) + "\n";
            for (std::size_t i = 0; i < series.points.size(); ++i) {
                const ScoreSummary& summary = series.summaries[i];
                text += "    " + Padded(FixedOrDash(series.points[i].x, 0), 16, false) +
                        Padded(std::to_string(summary.n), 6) + Padded(Signed(summary.mean, 3), 8) +
                        Padded(FixedOrDash(summary.sd, 3), 7) + Padded(FixedOrDash(summary.se, 3), 7) + "\n";
            }
            if (series.points.size() < 2)
                text += "    (one rated point only: no trend)\n";
            if (series.pse)
                text += "    PSE (comparison length looking as long as the main line, " +
                        std::to_string(series.pse->mainLength) + " px):\n" + PseText(*series.pse);
        }
    };
    printSeries(analysis.series, false);
    if (analysis.participants.size() > 1) {
        text += "\nPSEs per participant:\n";
        bool any = false;
        for (const SeriesResult& series : analysis.participantSeries) {
            if (!series.pse)
                continue;
            any = true;
            const std::string fixed = FixedValuesText(series.series, varying);
            text += "  " + *series.participant + ", " + FigureKindText(series.series.Kind()) +
                    (fixed.empty() ? "" : " " + fixed) + ":\n" + PseText(*series.pse);
        }
        if (!any)
            text += "  None: no series along comp-length.\n";
    }
    if (std::none_of(analysis.series.begin(), analysis.series.end(),
                     [](const SeriesResult& series) { return series.pse.has_value(); }))
        text += "\nNo series along comp-length: no PSE.\n";
    return text;
}

std::vector<std::string> PseLines(const Analysis& analysis, const std::optional<std::string>& participant)
{
    const std::vector<SeriesResult>& all = participant ? analysis.participantSeries : analysis.series;
    std::vector<SeriesResult> pseSeries;
    for (const SeriesResult& series : all) {
        if (series.participant == participant && series.pse)
            pseSeries.push_back(series);
    }
    std::vector<std::string> lines;
    for (const SeriesResult& series : pseSeries) {
        std::string line = SeriesName(series, pseSeries) + ": ";
        const PseResult& pse = *series.pse;
        if (pse.interpolated.value && pse.interpolatedIllusion)
            line += "PSE " + FixedOrDash(pse.interpolated.value, 1) + " px, illusion " +
                    Signed(pse.interpolatedIllusion->pixels, 1) + " px (" +
                    Signed(pse.interpolatedIllusion->percent, 1) + " %)";
        else
            line += "no PSE: " + pse.interpolated.note;
        lines.push_back(line);
    }
    if (lines.empty())
        lines.emplace_back("No series along comp-length: no PSE.");
    return lines;
}

std::string AnalysisCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header{"row", "participant", "kind"};
    for (const Parameter& parameter : Parameters)
        header.emplace_back(parameter.name);
    for (const std::string_view name :
         {"varying", "n"})
        header.emplace_back(name);
    for (const RatingCategory& category : RatingScale)
        header.push_back("n-" + std::to_string(category.rating) + "-" + std::string(category.wording));
    for (const std::string_view name :
         {"mean", "sd", "se", "scale-value", "points", "pse-interpolated", "illusion-px", "illusion-percent",
          "illusion-mm", "illusion-deg", "pse-least-squares", "ls-illusion-px", "ls-illusion-percent",
          "ls-illusion-mm", "ls-illusion-deg", "ls-intercept", "ls-slope", "note"})
        header.emplace_back(name);
    AppendCsvLine(csv, header);

    const auto conditionRow = [&](const ConditionKey& condition, const std::string& participant,
                                  const CategoryCounts& counts, const ScoreSummary& summary,
                                  std::optional<double> scale) {
        std::vector<std::string> cells{"condition", participant, FigureKindText(condition.kind)};
        for (const std::int32_t value : condition.values)
            cells.push_back(std::to_string(value));
        cells.push_back("");
        cells.push_back(std::to_string(summary.n));
        for (const std::int64_t count : counts.byRating)
            cells.push_back(std::to_string(count));
        for (const auto value : {summary.mean, summary.sd, summary.se, scale})
            cells.push_back(CsvNumber(value));
        cells.resize(header.size());
        AppendCsvLine(csv, cells);
    };
    for (const ConditionResult& condition : analysis.conditions) {
        conditionRow(condition.condition, "", condition.counts, condition.summary, condition.scaleValue);
        for (const auto& [participant, figures] : condition.byParticipant)
            conditionRow(condition.condition, participant, figures.first, figures.second, std::nullopt);
    }

    const auto seriesRow = [&](const SeriesResult& series) {
        std::vector<std::string> cells{"series", series.participant.value_or(""),
                                       FigureKindText(series.series.Kind())};
        for (std::size_t i = 0; i < Parameters.size(); ++i)
            cells.push_back(i == series.series.parameter ? ""
                                                         : std::to_string(series.series.conditions.front().values[i]));
        cells.emplace_back(Parameters[series.series.parameter].name);
        std::int64_t n = 0;
        std::string points;
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            n += series.points[i].n;
            points += (i ? ";" : "") + CsvNumber(series.points[i].x) + ":" + CsvNumber(series.points[i].mean);
        }
        cells.push_back(std::to_string(n));
        cells.resize(cells.size() + RatingScale.size() + 4);
        cells.push_back(points);
        std::string note;
        if (series.pse) {
            const PseResult& pse = *series.pse;
            const auto illusionCells = [&](const std::optional<Illusion>& illusion) {
                if (!illusion) {
                    cells.resize(cells.size() + 4);
                    return;
                }
                for (const auto value : {std::optional<double>(illusion->pixels), illusion->percent,
                                         illusion->millimetres, illusion->degrees})
                    cells.push_back(CsvNumber(value));
            };
            cells.push_back(CsvNumber(pse.interpolated.value));
            illusionCells(pse.interpolatedIllusion);
            cells.push_back(CsvNumber(pse.leastSquares.pse.value));
            illusionCells(pse.leastSquaresIllusion);
            cells.push_back(CsvNumber(pse.leastSquares.intercept));
            cells.push_back(CsvNumber(pse.leastSquares.slope));
            note = pse.interpolated.note;
            if (!pse.leastSquares.pse.note.empty())
                note += (note.empty() ? "" : "; ") + std::string("least squares: ") + pse.leastSquares.pse.note;
        }
        cells.resize(header.size() - 1);
        cells.push_back(note);
        AppendCsvLine(csv, cells);
    };
    for (const SeriesResult& series : analysis.series)
        seriesRow(series);
    for (const SeriesResult& series : analysis.participantSeries)
        seriesRow(series);

    for (std::size_t k = 0; k < analysis.scale.boundaries.size(); ++k) {
        std::vector<std::string> cells(header.size());
        cells[0] = "boundary";
        cells[3 + Parameters.size()] = std::to_string(k + 1);
        cells[3 + Parameters.size() + 2 + RatingScale.size() + 3] = CsvNumber(analysis.scale.boundaries[k]);
        cells.back() = std::string("successive categories; ") + ProportionRule + "; " + analysis.scale.origin;
        AppendCsvLine(csv, cells);
    }
    return csv;
}

} // namespace mlstim
