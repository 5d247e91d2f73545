/*
 * Turns a finished Analysis into CSV texts held in memory. Each maker starts a string with the
 * byte-order mark, appends a header line, then appends rows whose cells are built apart from the
 * header, so a column added to one has to be added at the same place in the other. SummaryFiles
 * pairs the makers with file names and runs them in parallel, and TableAndSummaryFiles runs that
 * beside the printed table. The tasks share the Analysis as const input and each writes to a
 * string of its own, which is what lets them run at the same time.
 */
#include "experiment/report/summary_files.h"

#include <cmath>

#include "experiment/analysis/analysis_files.h"
#include "experiment/base/csv.h"
#include "experiment/base/parallel_for.h"
#include "experiment/design/rating_scale.h"
#include "experiment/report/method_outputs.h"
#include "experiment/report/names.h"
#include "experiment/report/numbers.h"
#include "experiment/report/printed_table.h"
#include "language/language.h"

namespace mlstim {

namespace {

// Whole numbers as cell text, for the lines that are put together from strings rather than through
// CsvLineWriter.
std::string Cell(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace

// Adds 4 units times 3 columns, 12 in all. GroupCsv fills them with four interval calls in the
// same order of units and pads its paired row with 12 empty cells, so a change of units here needs
// a change in both places.
void AppendIllusionColumns(std::vector<std::string>& header)
{
    for (const char* unit : {"px", "percent-of-main-line", "mm", "deg"}) {
        header.push_back(std::string("illusion-") + unit);
        header.push_back(std::string("illusion-") + unit + "-ci-low");
        header.push_back(std::string("illusion-") + unit + "-ci-high");
    }
}

// Each condition gives one pooled row followed by one row per entry of byParticipant, so a
// condition with 5 participants takes 6 lines.
std::string ConditionsCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header{"participant", "kind"};
    for (const Parameter& parameter : Parameters)
        header.emplace_back(parameter.name);
    header.emplace_back("n");
    for (const RatingCategory& category : RatingScale)
        header.push_back("count-" + std::to_string(category.rating));
    for (const char* name : {"mean", "sd", "se", "scale-value"})
        header.emplace_back(name);
    // Plans kept apart may show the same condition: each row names its own.
    const bool plans = PlansApart(analysis);
    if (plans)
        header.emplace_back("plan");
    AppendCsvLine(csv, header);

    // The text to append to is a parameter, not the captured csv, because the rows are made in
    // parallel and each task has its own text.
    const auto row = [&](std::string& text, std::string_view condition, const std::string& participant,
                         const CategoryCounts& counts, const ScoreSummary& summary, std::optional<double> scale,
                         std::int32_t plan) {
        CsvLineWriter line(text);
        line << participant;
        // The key already holds several cells with their commas, so the writer is told how many:
        // the kind and one value per parameter.
        line.joined(condition, 1 + Parameters.size());
        line << summary.n;
        // The counts go out in the order of byRating under headers named from RatingScale. The two
        // must have the same length and order, or counts land under the wrong rating.
        for (const std::int64_t count : counts.byRating)
            line << count;
        for (const auto value : {summary.mean, summary.sd, summary.se, scale})
            line << CsvNumber(value);
        // The plan number is looked up only when plans are kept apart, so in the other case it
        // need not be a valid index.
        if (plans)
            line << analysis.plans.at(static_cast<std::size_t>(plan));
    };
    AppendInParallel(csv, analysis.conditions.size(), [&](std::size_t i, std::string& text) {
        const ConditionResult& condition = analysis.conditions[i];
        // The condition's cells, the same on each of its rows.
        std::string key;
        // The kind is text and goes through the CSV cell writer. The values after it are integers,
        // digits with at most a minus sign, so they can be appended as they are.
        AppendCsvCell(key, FigureKindText(condition.condition.kind));
        for (const std::int32_t value : condition.condition.values)
            key.append(",").append(std::to_string(value));
        const std::int32_t plan = condition.condition.plan;
        // Only the pooled row carries a scale value. The participants' rows below pass nullopt,
        // which leaves that cell empty.
        row(text, key, PooledParticipant, condition.counts, condition.summary, condition.scaleValue, plan);
        for (const auto& [participant, figures] : condition.byParticipant)
            row(text, key, participant, figures.first, figures.second, std::nullopt, plan);
    });
    return csv;
}

// Each series that has a PSE result gives three rows, one per method in the order probit,
// interpolation, linear. The three repeat the series' own cells and differ from the method's
// figures on.
std::string SeriesCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header{"participant", "kind", "varying"};
    for (const Parameter& parameter : Parameters)
        header.emplace_back(parameter.name);
    for (const char* name : {"method", "points", "n", "pse", "ci-low", "ci-high", "slope", "intercept", "deviance",
                             "df", "p", "illusion-px", "illusion-percent-of-main-line", "illusion-mm", "illusion-deg",
                             "note"})
        header.emplace_back(name);
    // Plans kept apart may have the same series: each row names its own.
    const bool plans = PlansApart(analysis);
    if (plans)
        header.emplace_back("plan");
    AppendCsvLine(csv, header);

    // The csv parameter hides the outer csv on purpose: the pooled series pass the whole text,
    // while the parallel tasks pass their own piece of it.
    const auto rows = [plans](std::string& csv, const SeriesResult& series) {
        // A series without a PSE result is left out altogether, and the dereference of series.pse
        // further down depends on this return.
        if (!series.pse)
            return;
        // The series' cells, the same on each of its rows: who, the kind,
        // the varying parameter and the others' values.
        std::string first;
        // A series with no participant is the pooled one and takes the pooled label.
        AppendCsvCell(first, series.participant.value_or(PooledParticipant));
        first += ',';
        AppendCsvCell(first, FigureKindText(series.series.Kind()));
        first += ',';
        AppendCsvCell(first, Parameters[series.series.parameter].name);
        // The comma is added for every parameter but the value only for those held constant, so
        // the number of cells stays the same. With three parameters, values 5, 9, 7 and the second
        // one varying, this appends ",5,,7". The constant values are read from the first
        // condition, so a series needs at least one.
        for (std::size_t i = 0; i < Parameters.size(); ++i) {
            first += ',';
            if (i != series.series.parameter)
                first += std::to_string(series.series.conditions.front().values[i]);
        }
        // n counts ratings over the whole series, while the points column counts its points: three
        // points with n of 10, 12 and 8 give points 3 and n 30.
        std::int64_t n = 0;
        for (const SeriesPoint& point : series.points)
            n += point.n;
        const PseResult& pse = *series.pse;
        // The figures that not every method yields. Whatever a method leaves unset becomes an
        // empty cell, so all three methods can share one row writer.
        struct Fit {
            std::optional<double> ciLow, ciHigh, slope, intercept, deviance, df, p;
        };
        const auto row = [&](const char* method, const PseEstimate& estimate, const std::optional<Illusion>& illusion,
                             const Fit& fit) {
            CsvLineWriter line(csv);
            // The three cells before the parameters are participant, kind and varying.
            line.joined(first, 3 + Parameters.size());
            line << method << static_cast<std::int64_t>(series.points.size()) << n;
            for (const auto value : {estimate.value, fit.ciLow, fit.ciHigh, fit.slope, fit.intercept, fit.deviance,
                                     fit.df})
                line << CsvNumber(value);
            line << CsvPValue(fit.p);
            // Without an illusion all four cells are empty. With one, percent, millimetres and
            // degrees may each still be missing, for example when the viewing conditions are not
            // known.
            for (const auto value : {std::optional<double>(illusion ? std::optional(illusion->pixels) : std::nullopt),
                                     illusion ? illusion->percent : std::nullopt,
                                     illusion ? illusion->millimetres : std::nullopt,
                                     illusion ? illusion->degrees : std::nullopt})
                line << CsvNumber(value);
            line << estimate.note;
            if (plans)
                line << series.series.plan;
        };
        // The model first: it is the PSE to report.
        Fit model;
        PseEstimate modelPse;
        // The fit and the PSE are tested separately, because a fit can stand without a PSE. Such a
        // row still shows slope, deviance, df and p, with the value and its interval empty and any
        // failure told in the note.
        if (pse.probit.fit) {
            model.slope = pse.probit.fit->slope;
            model.deviance = pse.probit.fit->deviance;
            model.df = static_cast<double>(pse.probit.fit->df);
            model.p = pse.probit.fit->p;
        }
        if (pse.probit.pse) {
            modelPse.value = pse.probit.pse->value;
            model.ciLow = pse.probit.pse->ciLow;
            model.ciHigh = pse.probit.pse->ciHigh;
        }
        if (pse.probit.failure)
            modelPse.note = ProbitFailureText(*pse.probit.failure);
        row("probit", modelPse, pse.probitIllusion, model);
        // Interpolation fits no line or model, so its Fit is empty and only the value, the
        // illusion and the note can be filled.
        row("interpolation", pse.interpolated, pse.interpolatedIllusion, {});
        Fit line;
        line.slope = pse.leastSquares.slope;
        line.intercept = pse.leastSquares.intercept;
        row("linear", pse.leastSquares.pse, pse.leastSquaresIllusion, line);
    };
    // The pooled series are written straight into csv before the parallel part starts, which puts
    // their rows ahead of the participants'.
    for (const SeriesResult& series : analysis.series)
        rows(csv, series);
    AppendInParallel(csv, analysis.participantSeries.size(), [&](std::size_t i, std::string& text) {
        rows(text, analysis.participantSeries[i]);
    });
    return csv;
}

// Writes the classic scale's boundaries first, then six rows for each group series whose model has
// the two boundaries around the middle category. Both blocks use the same numbering and score
// columns, so rows can be matched by boundary number.
std::string BoundariesCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    AppendCsvLine(csv, {"boundary", "below-score", "above-score", "value", "origin", "method", "series"});
    for (std::size_t k = 0; k < analysis.scale.boundaries.size(); ++k) {
        // Boundary k + 1 lies above the k + 1 lowest categories, the lowest
        // being score -3.
        const auto below = static_cast<std::int64_t>(k) - 3;
        // With k = 0 this is boundary 1 between scores -3 and -2, and k = 5 would be boundary 6
        // between 2 and 3. The series cell is empty, since this scale is not tied to one series.
        AppendCsvLine(csv, {Cell(static_cast<std::int64_t>(k + 1)), Cell(below), Cell(below + 1),
                            CsvNumber(analysis.scale.boundaries[k]), analysis.scale.origin, "successive-categories",
                            ""});
    }
    // The model's boundaries of each pooled series are the same scale, by
    // the ratings of one series: in units of the judgment's noise, turned
    // to run the classic scale's way (towards "longer"), with 0 at the
    // middle of the "same length" category (where the PSE lies). The
    // model's boundary j lies between ratings j and j + 1, which is the
    // classic boundary 7 - j.
    const std::string origin = Say("「同じ長さ」カテゴリの中央（PSE）", "the middle of the \"same length\" category (the PSE)");
    for (const GroupSeries& group : analysis.group) {
        // The series' pse is read without a test, so a group may only refer to a series that has
        // one.
        const ProbitResult& probit = analysis.series[group.series].pse->probit;
        // Indices 2 and 3 are the model's boundaries 3 and 4, the two sides of the middle rating
        // 4. Without both there is no zero point to measure from, so the series gets no rows.
        if (!probit.fit || !probit.fit->boundaries[2] || !probit.fit->boundaries[3])
            continue;
        // With boundaries of -0.4 and 0.6 the middle is 0.1. Subtracting each boundary from it
        // turns the direction round: k = 2 takes 0.6 and gives -0.5, k = 3 takes -0.4 and gives
        // 0.5, so score 0 lies evenly about zero.
        const double middle = (*probit.fit->boundaries[2] + *probit.fit->boundaries[3]) / 2;
        for (std::size_t k = 0; k < 6; ++k) {
            const auto below = static_cast<std::int64_t>(k) - 3;
            // Index 5 - k pairs the lowest classic boundary with the model's highest. A boundary
            // the model lacks keeps its row, with an empty value.
            const std::optional<double> model = probit.fit->boundaries[5 - k];
            AppendCsvLine(csv, {Cell(static_cast<std::int64_t>(k + 1)), Cell(below), Cell(below + 1),
                                CsvNumber(model ? std::optional(middle - *model) : std::nullopt), origin, "probit",
                                GroupSeriesName(analysis, group)});
        }
    }
    return csv;
}

// Writes the rating model's one-sample rows, then the paired comparison if there is one, then the
// rows of the other methods. Each row is a vector of cells that the small helpers below extend in
// header order, so the order of their calls is the order of the columns.
std::string GroupCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header{"method", "test", "figure", "versus", "kind"};
    for (const Parameter& parameter : Parameters)
        header.emplace_back(parameter.name);
    for (const char* name : {"n", "mean-pse", "sd", "se", "ci-low", "ci-high", "t", "df", "p", "dz"})
        header.emplace_back(name);
    AppendIllusionColumns(header);
    for (const char* name : {"left-out", "left-out-participants", "note"})
        header.emplace_back(name);
    AppendCsvLine(csv, header);

    // The figure's kind and parameters; comp-length, which the PSE is a
    // value of, is empty.
    const std::size_t compLength = ParameterIndex(*FindParameter("comp-length"));
    // A null key, as the paired row passes, still adds the kind cell and one cell per parameter,
    // all empty, so that the columns after them keep their place.
    const auto condition = [&](std::vector<std::string>& cells, const ConditionKey* key) {
        cells.push_back(key ? FigureKindText(key->kind) : std::string());
        for (std::size_t i = 0; i < Parameters.size(); ++i)
            cells.push_back(key && i != compLength ? std::to_string(key->values[i]) : std::string());
    };
    // Adds five cells, from mean to ci-high, whether or not there are statistics. The interval can
    // be missing even when the mean is there.
    const auto figures = [](std::vector<std::string>& cells, const SampleResult& sample) {
        const auto& s = sample.statistics;
        for (const auto value : {s ? std::optional(s->mean) : std::nullopt, s ? std::optional(s->sd) : std::nullopt,
                                 s ? std::optional(s->se) : std::nullopt, s ? s->ciLow : std::nullopt,
                                 s ? s->ciHigh : std::nullopt})
            cells.push_back(CsvNumber(value));
    };
    // t, p and dz can each be missing although the statistics exist, while df is there whenever
    // they are.
    const auto test = [](std::vector<std::string>& cells, const SampleResult& sample) {
        const auto& s = sample.statistics;
        cells.push_back(CsvNumber(s ? s->t : std::nullopt));
        cells.push_back(CsvNumber(s ? std::optional(s->df) : std::nullopt));
        cells.push_back(CsvPValue(s ? s->p : std::nullopt));
        cells.push_back(CsvNumber(s ? s->dz : std::nullopt));
    };
    // Takes an optional sample because millimetres and degrees may have none at all. A missing
    // sample and one without statistics both give three empty cells.
    const auto interval = [](std::vector<std::string>& cells, const std::optional<SampleResult>& sample) {
        const SampleStatistics* s = sample && sample->statistics ? &*sample->statistics : nullptr;
        for (const auto value : {s ? std::optional(s->mean) : std::nullopt, s ? s->ciLow : std::nullopt,
                                 s ? s->ciHigh : std::nullopt})
            cells.push_back(CsvNumber(value));
    };
    // Fills the last three columns. Participants are joined with semicolons inside one cell, so
    // "a" and "b" give the count 2 and "a;b"; the reasons kept with them are not written.
    const auto leftOut = [](std::vector<std::string>& cells,
                            const std::vector<std::pair<std::string, std::string>>& participants,
                            const SampleResult& sample) {
        std::string names;
        for (const auto& [participant, why] : participants)
            names += (names.empty() ? "" : ";") + participant;
        cells.push_back(Cell(static_cast<std::int64_t>(participants.size())));
        cells.push_back(names);
        std::string note;
        // A failure takes the note first. Statistics without an interval get the text about
        // missing spread, and otherwise the note stays empty.
        if (sample.failure)
            note = GroupFailureText(*sample.failure);
        else if (sample.statistics && !sample.statistics->ciLow)
            note = NoSpreadText();
        cells.push_back(note);
    };
    // The rating model's rows and each method's stand side by side: the
    // PSEs' mean, spread and interval; the test is the illusion's (the PSE
    // against the main line's length).
    const auto oneSample = [&](const std::string& method, const std::string& figure, const ConditionKey& key,
                               std::size_t n, const SampleResult& pse, const SampleResult& pixels,
                               const SampleResult& percent, const std::optional<SampleResult>& millimetres,
                               const std::optional<SampleResult>& degrees,
                               const std::vector<std::pair<std::string, std::string>>& left) {
        std::vector<std::string> cells{method, "one-sample", figure, ""};
        condition(cells, &key);
        cells.push_back(Cell(static_cast<std::int64_t>(n)));
        figures(cells, pse);
        test(cells, pixels);
        interval(cells, pixels);
        interval(cells, percent);
        interval(cells, millimetres);
        interval(cells, degrees);
        // The row mixes two samples, so a failure of the PSEs is told first; if they have none,
        // the note comes from the pixel sample that the test was run on.
        leftOut(cells, left, pse.failure ? pse : pixels);
        AppendCsvLine(csv, cells);
    };
    for (const GroupSeries& group : analysis.group) {
        // A copy of the first condition stands for the whole series. Its comp-length is cleared
        // because it belongs to that one condition, and the cell is written empty anyway.
        ConditionKey key = analysis.series[group.series].series.conditions.front();
        key.values[compLength] = 0;
        oneSample("rating", GroupSeriesName(analysis, group), key, group.participants.size(), group.pse,
                  group.illusionPixels, group.illusionPercent, group.illusionMillimetres, group.illusionDegrees,
                  group.leftOut);
    }
    if (analysis.comparison) {
        const GroupComparison& comparison = *analysis.comparison;
        std::vector<std::string> cells{"rating", "paired", GroupSeriesName(analysis, analysis.group[comparison.first]),
                                       GroupSeriesName(analysis, analysis.group[comparison.second])};
        condition(cells, nullptr);
        cells.push_back(Cell(static_cast<std::int64_t>(comparison.participants.size())));
        figures(cells, comparison.difference);
        test(cells, comparison.difference);
        // The paired row has no illusion figures. These 12 empty cells fill the columns of
        // AppendIllusionColumns; without them the left-out cells would slide under illusion-px.
        cells.resize(cells.size() + 12);
        leftOut(cells, comparison.leftOut, comparison.difference);
        AppendCsvLine(csv, cells);
    }
    // The other methods' groups already carry their condition, so no key has to be taken from a
    // series.
    for (const MethodGroup& group : analysis.methods.groups)
        oneSample(group.method, MethodFigureName(analysis, group.condition), group.condition,
                  group.participants.size(), group.pse, group.illusionPixels, group.illusionPercent,
                  group.illusionMillimetres, group.illusionDegrees, group.leftOut);
    return csv;
}

// Each session gives one row, with its participants joined by semicolons in a single cell.
std::string SessionsCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    AppendCsvLine(csv, {"file", "participant", "plan", "ratings", "withdrawn", "trials", "finished", "pixel-pitch-mm",
                        "viewing-distance-cm"});
    for (const SessionInfo& session : analysis.sessions) {
        std::string participants;
        for (const std::string& participant : session.participants)
            participants += (participants.empty() ? "" : ";") + participant;
        // Trials and finished are known only from the sidecar. Without one they are empty rather
        // than 0 and "no", so an unknown state does not read as an unfinished session.
        AppendCsvLine(csv, {session.file, participants, session.plan, Cell(session.ratings), Cell(session.withdrawn),
                            session.hasSidecar ? Cell(static_cast<std::int64_t>(session.trials)) : "",
                            session.hasSidecar ? (session.finished ? "yes" : "no") : "",
                            CsvNumber(session.viewing.pixelPitchMm), CsvNumber(session.viewing.viewingDistanceCm)});
    }
    return csv;
}

// The result keeps the order of the makers list, whichever file is done first.
std::vector<SummaryFile> SummaryFiles(const Analysis& analysis)
{
    using Maker = std::string (*)(const Analysis&);
    std::vector<std::pair<const char*, Maker>> makers = {{ConditionsFileName, ConditionsCsv},
                                                         {SeriesFileName, SeriesCsv},
                                                         {GroupFileName, GroupCsv},
                                                         {BoundariesFileName, BoundariesCsv},
                                                         {SessionsFileName, SessionsCsv}};
    // The three files on methods are added only when there are method estimates, so callers cannot
    // count on a fixed number of files.
    if (!analysis.methods.estimates.empty()) {
        makers.emplace_back(MethodsFileName, MethodsCsv);
        makers.emplace_back(MethodsComparisonFileName, MethodsComparisonCsv);
        makers.emplace_back(MethodsDirectionFileName, MethodsDirectionCsv);
    }
    // Each file is made on its own: the long ones share the cores among
    // their rows as well, and the short ones are done while they are.
    std::vector<SummaryFile> files(makers.size());
    // The vector has its full size before the tasks start and each task assigns only its own
    // element, so no lock is needed and no element moves.
    ParallelFor(makers.size(), [&](std::size_t i, std::size_t) {
        files[i] = {makers[i].first, makers[i].second(analysis)};
    });
    return files;
}

// The two tasks write to different members of texts, so they need no lock. SummaryFiles starts a
// parallel loop of its own inside this one.
AnalysisTexts TableAndSummaryFiles(const Analysis& analysis, const std::vector<std::string>& files)
{
    AnalysisTexts texts;
    ParallelFor(2, [&](std::size_t i, std::size_t) {
        if (i == 0)
            texts.table = AnalysisTable(analysis, files);
        else
            texts.summaries = SummaryFiles(analysis);
    });
    return texts;
}

} // namespace mlstim
