/*
 * Puts the results of the classic measuring methods into words and tables: a plain-text table,
 * sentences on the group, on ascending against descending and on pairs of methods, and three CSV
 * texts. The statistics arrive ready in analysis.methods and are only selected and formatted here.
 * MethodFigureName names the figures throughout the text, and MethodsTable closes with the
 * sentences that the three sentence functions return. The CSV functions write fixed columns
 * instead, so each header list and the cells pushed for a row must keep the same order and number.
 * An absent value becomes a dash or a reason in the text and still takes its cell in a CSV row.
 */
#include "experiment/report/method_outputs.h"

#include <cmath>
#include <set>

#include "experiment/analysis/analysis_files.h"
#include "experiment/design/figure_words.h"
#include "experiment/report/numbers.h"
#include "experiment/report/summary_files.h"
#include "experiment/base/csv.h"
#include "language/language.h"

namespace mlstim {

namespace {

// The parameter that figure names skip and CSV rows leave blank. The lookup is dereferenced during
// start-up, so the name has to exist among the parameters.
const std::size_t CompLengthIndex = ParameterIndex(*FindParameter("comp-length"));

// Every figure the methods measured.
std::vector<ConditionKey> Figures(const Analysis& analysis)
{
    // The set drops the repeats that arise when several participants or methods share a figure,
    // and gives the figures in ConditionKey order.
    std::set<ConditionKey> figures;
    for (const MethodEstimate& estimate : analysis.methods.estimates)
        figures.insert(estimate.condition);
    return {figures.begin(), figures.end()};
}

std::string Fixed(std::optional<double> value, int decimals)
{
    return FixedOrDash(value, decimals);
}

// The plus flag writes a sign on positive numbers too, so 2.34 with one decimal gives "+2.3" and
// the direction of an illusion or difference can be read off directly.
std::string SignedText(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%+.*f", decimals, value);
    return text;
}

// "150.00 px, 95 % CI [148.00, 152.00]", or the value with the reason it
// has no interval.
std::string IntervalText(const IntervalEstimate& estimate, const std::string& note)
{
    // The lower end alone decides whether there is an interval, so both ends are expected to be
    // set together. The note serves as the reason and would otherwise leave empty parentheses.
    if (!estimate.ciLow)
        return Fixed(estimate.value, 2) + " px (" + note + ")";
    return Fixed(estimate.value, 2) + " px, 95 % CI [" + Fixed(estimate.ciLow, 2) + ", " + Fixed(estimate.ciHigh, 2) +
           "]";
}

// The interval of a sample's mean, or why it has none.
std::string SampleIntervalText(const SampleStatistics& s)
{
    if (!s.ciLow)
        return NoSpreadText();
    return "95 % CI [" + Fixed(s.ciLow, 1) + ", " + Fixed(s.ciHigh, 1) + "]";
}

// What a method's PSE is, in a few words, for the table and the report.
std::string PseBasis(const std::string& method, std::int32_t discarded)
{
    // Matches the method by its name. The last text is returned for any name not tested above it,
    // so a new method needs a branch of its own or it will be described as two fitted tracks. Only
    // that last text uses the number of discarded reversals.
    if (method == "adjustment")
        return Say("最終設定の平均、t 区間", "mean of the final settings, t-interval");
    if (method == "limits")
        return Say("上限と下限の中点、t 区間（Welch）", "middle of the upper and lower thresholds, t-interval (Welch)");
    if (method == "constant")
        return Say("累積正規の心理測定関数（最尤法）が 50 % になる長さ、プロファイル尤度区間",
                   "length where the cumulative-normal psychometric function (maximum likelihood) crosses 50 %, "
                   "profile-likelihood interval");
    return Say("両系列のすべての提示に当てはめた心理測定関数が 50 % になる長さ、プロファイル尤度区間"
               "（各系列の最初の " + std::to_string(discarded) + " 回を除いた反転の平均も示します。区間なし）",
               "length where the psychometric function fitted to every presentation of both tracks crosses 50 %, "
               "profile-likelihood interval (the mean of the reversals after the first " + std::to_string(discarded) +
                   " of each track is shown too, without an interval)");
}

// 1 / slope, where the slope is known to be other than zero (its interval
// leaves out 0): a slope that may be zero has no JND worth a number.
std::optional<double> ShownJnd(const PsychometricFit& fit)
{
    // A slope interval of [0.01, 0.05] lies wholly above 0 and shows the JND, while [-0.01, 0.05]
    // passes neither test and withholds it. An end of exactly 0 counts as containing 0. The limit
    // matters because 1 / slope grows without bound as the slope nears 0.
    if (fit.slopeLow > 0 || fit.slopeHigh < 0)
        return fit.jnd;
    return std::nullopt;
}

// A result may carry a fit, a failure or both. With both, the reason follows the figures after a
// semicolon, and with neither the text is empty.
std::string FitText(const PsychometricResult& result)
{
    std::string text;
    if (result.fit) {
        const PsychometricFit& fit = *result.fit;
        text += Say("傾き ", "slope ") + Fixed(fit.slope, 4) + " /px, 95 % CI [" + Fixed(fit.slopeLow, 4) + ", " +
                Fixed(fit.slopeHigh, 4) + "] (JND " + Fixed(ShownJnd(fit), 1) + Say(" px); 逸脱度 ", " px); deviance ") +
                Fixed(fit.deviance, 2) + ", df " + std::to_string(fit.df) + ", " + PValueText(fit.p);
    }
    if (result.failure)
        text += (text.empty() ? "" : "; ") + PsychometricFailureText(*result.failure);
    return text;
}

} // namespace

// Starts from the kind and adds just the parameters that set this figure apart from another
// measured figure of its kind. If two such figures have fin-length 40 and 20 and agree in the
// rest, the first gets " fin-length=40" and nothing more, and a figure alone in its kind is named
// by the kind. A name therefore depends on the analysis passed in, and measuring one more figure
// can lengthen the names of others.
std::string MethodFigureName(const Analysis& analysis, const ConditionKey& condition)
{
    std::string name = FigureKindWords(condition.kind);
    const std::vector<ConditionKey> figures = Figures(analysis);
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (i == CompLengthIndex)
            continue;
        for (const ConditionKey& other : figures) {
            // A single differing figure is enough, and the break keeps the parameter from being
            // added once for each of them.
            if (other.kind == condition.kind && other.values[i] != condition.values[i]) {
                name += " " + std::string(Parameters[i].name) + "=" + std::to_string(condition.values[i]);
                break;
            }
        }
    }
    // Plans kept apart may have measured the same figure by the same
    // method: its figures then carry their plans.
    const auto same = [&](const MethodGroup& group) {
        // Compares kind and values but leaves the plan out, since the search is for the same
        // figure under different plans.
        return group.condition.kind == condition.kind && group.condition.values == condition.values;
    };
    for (const MethodGroup& ours : analysis.methods.groups) {
        // Goes on only for a group of exactly this condition, plan included, whose plan is a valid
        // index into analysis.plans. A negative plan never adds a plan name.
        if (!same(ours) || ours.condition.plan != condition.plan || condition.plan < 0 ||
            static_cast<std::size_t>(condition.plan) >= analysis.plans.size())
            continue;
        // The method has to match as well: two methods that measured the figure under different
        // plans are already told apart by their names, so no plan is added.
        for (const MethodGroup& other : analysis.methods.groups) {
            if (same(other) && other.method == ours.method && other.condition.plan != condition.plan)
                return name + " (" + analysis.plans[static_cast<std::size_t>(condition.plan)] + ")";
        }
    }
    return name;
}

// Lists one entry per estimate under a heading per method, then the group's sentences. Without any
// estimates the result is an empty string, with no heading.
std::string MethodsTable(const Analysis& analysis)
{
    const MethodsAnalysis& methods = analysis.methods;
    if (methods.estimates.empty())
        return {};
    std::string text;
    std::string method;
    for (const MethodEstimate& estimate : methods.estimates) {
        // A heading is written whenever the method differs from the one before, so the estimates
        // are expected to come sorted by method. Otherwise the same heading would appear again.
        if (estimate.method != method) {
            method = estimate.method;
            text += "\n" + MethodWords(method) + Say(": PSE は", ": the PSE is the ") +
                    PseBasis(method, methods.discardedReversals) + Say("。\n", ".\n");
        }
        text += "  " + MethodFigureName(analysis, estimate.condition) + "  " + estimate.participant + ": ";
        text += Say("試行 ", "trials ") + std::to_string(estimate.trials) + ", ";
        // A PSE is expected to come with its illusion, and illusionLow with illusionHigh, as only
        // the first of each pair is tested. The percentage and the degrees are tested separately,
        // because an illusion may lack either.
        if (estimate.pse)
            text += "PSE " + IntervalText(*estimate.pse, estimate.note) + Say("; 錯視量 ", "; illusion ") +
                    SignedText(estimate.illusion->pixels, 2) + " px" +
                    (estimate.illusionLow ? " [" + SignedText(estimate.illusionLow->pixels, 2) + ", " +
                                                SignedText(estimate.illusionHigh->pixels, 2) + "]"
                                          : std::string()) +
                    ", " +
                    (estimate.illusion->percent ? SignedText(*estimate.illusion->percent, 2) : std::string("-")) +
                    " %" +
                    (estimate.illusion->degrees ? ", " + SignedText(*estimate.illusion->degrees, 3) + Say(" 度", " deg")
                                                : std::string()) +
                    "\n";
        else
            text += Say("PSE なし: ", "no PSE: ") + estimate.note + "\n";
        // The detail lines depend on which statistics the estimate holds, not on the method's
        // name.
        if (estimate.adjustment) {
            const AdjustmentStatistics& a = *estimate.adjustment;
            text += Say("    上昇開始の平均 ", "    mean of ascending starts ") + Fixed(a.ascendingMean, 2) +
                    Say(" px、下降開始の平均 ", " px, of descending starts ") + Fixed(a.descendingMean, 2) + " px";
            // The difference, its interval and its p value may be missing one by one. A missing
            // interval is replaced by its reason and a missing p is simply left out.
            if (a.difference)
                text += Say("、差（上昇 - 下降）", ", difference (ascending - descending) ") +
                        SignedText(a.difference->value, 2) + " px, " +
                        (a.difference->ciLow ? "95 % CI [" + Fixed(a.difference->ciLow, 2) + ", " +
                                                   Fixed(a.difference->ciHigh, 2) + "]"
                                             : NoDirectionIntervalText(a)) +
                        (a.difference->p ? ", " + PValueText(*a.difference->p) : std::string());
            text += "\n";
        }
        if (estimate.limits) {
            const LimitsStatistics& l = *estimate.limits;
            // A series in which the answer never changed keeps an empty entry among the
            // transitions. These are counted here so that the reader learns how many did not
            // contribute.
            std::size_t none = 0;
            for (const auto& transition : l.transitions)
                none += transition ? 0 : 1;
            text += Say("    上限 ", "    upper threshold ") + Fixed(l.upperThreshold, 2) +
                    Say(" px、下限 ", " px, lower threshold ") + Fixed(l.lowerThreshold, 2) +
                    Say(" px、不確定帯 ", " px, interval of uncertainty ") + Fixed(l.uncertainty, 2) + " px";
            if (none > 0)
                text += Say("（回答が変わらなかった系列 " + std::to_string(none) + " は除外）",
                            " (" + std::to_string(none) + " series without a change of answer left out)");
            text += "\n";
        }
        // Only an existing fit gets a line here, whereas the staircase's line below is written in
        // any case and gives the fit's failure when there are no figures.
        if (estimate.constant && estimate.constant->fit)
            text += "    " + FitText(*estimate.constant) + "\n";
        if (estimate.staircase) {
            const StaircaseStatistics& s = *estimate.staircase;
            text += Say("    用いた反転 ", "    reversals used ") + std::to_string(s.kept.size());
            // The mean of the reversals is optional, so the count can stand alone, for instance
            // when no reversal was kept.
            if (s.reversalMean)
                text += Say("、その平均 ", ", their mean ") + Fixed(*s.reversalMean, 2) + " px";
            text += Say("; 心理測定関数: ", "; psychometric function: ") + FitText(s.fit) + "\n";
        }
    }
    // The order is fixed: group results, then ascending against descending, then pairs of methods.
    // They are gathered first so that the shared heading appears only if at least one sentence
    // exists.
    std::vector<std::string> sentences = MethodGroupSentences(analysis);
    for (std::string& sentence : DirectionSentences(analysis))
        sentences.push_back(std::move(sentence));
    for (std::string& sentence : MethodComparisonSentences(analysis))
        sentences.push_back(std::move(sentence));
    if (!sentences.empty()) {
        text += Say("\n方法ごとの集団の結果:\n", "\nThe group by method:\n");
        for (const std::string& sentence : sentences)
            text += "  " + sentence + "\n";
    }
    return text;
}

// Gives one sentence per method and figure. An empty method name stands for all methods, and a
// name restricts the sentences to that method.
std::vector<std::string> MethodGroupSentences(const Analysis& analysis, const std::string& method)
{
    std::vector<std::string> sentences;
    for (const MethodGroup& group : analysis.methods.groups) {
        if (!method.empty() && group.method != method)
            continue;
        const std::string name = MethodWords(group.method) + ", " + MethodFigureName(analysis, group.condition);
        const std::string n = std::to_string(group.participants.size());
        std::string leftOut;
        // People without a PSE are counted apart from n, so that the reader can see how many were
        // measured but do not enter the mean.
        if (!group.leftOut.empty())
            leftOut = Say("、PSE がない " + std::to_string(group.leftOut.size()) + " 人を除く",
                          "; " + std::to_string(group.leftOut.size()) + " without a PSE left out");
        // Relies on a sample having a failure whenever it has no statistics. The group still gets
        // its sentence, which then states the reason.
        if (!group.illusionPixels.statistics) {
            sentences.push_back(name + Say(": 集団の値なし（", ": no group figures (") +
                                GroupFailureText(*group.illusionPixels.failure) + "; n = " + n + leftOut +
                                Say("）", ")"));
            continue;
        }
        const SampleStatistics& s = *group.illusionPixels.statistics;
        // The percentages form a sample of their own and may lack statistics although the pixels
        // have them, hence the dash.
        const std::string percent = group.illusionPercent.statistics
                                        ? SignedText(group.illusionPercent.statistics->mean, 1)
                                        : std::string("-");
        const std::string comma = Say("、", ", ");
        std::string figures = SampleIntervalText(s);
        // The test is optional as a whole: once t is present, p and dz are read without a further
        // check, so the three must be set together.
        if (s.t)
            figures += comma + "t(" + Fixed(s.df, 0) + ") = " + Fixed(*s.t, 2) + comma + PValueText(*s.p) + comma +
                       "dz = " + Fixed(*s.dz, 2);
        sentences.push_back(Say(name + ": 錯視量 " + SignedText(s.mean, 1) + " px（主線の " + percent + " %、" + figures +
                                    "、n = " + n + leftOut + "）",
                                name + ": the illusion was " + SignedText(s.mean, 1) + " px (" + percent +
                                    " % of the main line), " + figures + " (n = " + n + leftOut + ")"));
    }
    return sentences;
}

// Chooses between two reasons for a missing interval. The counts, such as "1 + 4" for ascending
// and descending, are given only when a direction has too few settings and the standard error is
// above zero. Writing the test as a negated comparison makes a standard error that is not a number
// count as no spread too.
std::string NoDirectionIntervalText(const AdjustmentStatistics& statistics)
{
    // Settings all equal on each side have no interval however many.
    if (!TooFewPerDirection(statistics) || !statistics.difference || !(statistics.difference->se > 0))
        return NoSpreadText();
    const std::string counts = std::to_string(statistics.ascendingCount) + " + " +
                               std::to_string(statistics.descendingCount);
    return Say("開始方向ごとの設定が少なすぎて区間なし: " + counts,
               "too few settings per direction for an interval: " + counts);
}

// Reports, per method and figure, the paired comparison of the two starting directions. The value
// is ascending minus descending, so "+3.0 px" means that the ascending side came out longer on
// average.
std::vector<std::string> DirectionSentences(const Analysis& analysis)
{
    std::vector<std::string> sentences;
    for (const DirectionComparison& direction : analysis.methods.directions) {
        const std::string name = MethodWords(direction.method) + ", " +
                                 MethodFigureName(analysis, direction.condition) +
                                 Say(": 上昇 - 下降", ": ascending - descending");
        const std::string n = std::to_string(direction.participants.size());
        // A comparison that could not be computed still yields a sentence with its reason and n,
        // so it does not vanish silently from the report.
        if (!direction.difference.statistics) {
            sentences.push_back(name + Say(": 対応のある比較なし（", ": no paired comparison (") +
                                GroupFailureText(*direction.difference.failure) + "; n = " + n + Say("）", ")"));
            continue;
        }
        const SampleStatistics& s = *direction.difference.statistics;
        const std::string comma = Say("、", ", ");
        std::string figures = SampleIntervalText(s);
        if (s.t)
            figures += comma + "t(" + Fixed(s.df, 0) + ") = " + Fixed(*s.t, 2) + comma + PValueText(*s.p) + comma +
                       "dz = " + Fixed(*s.dz, 2);
        sentences.push_back(name + " " + SignedText(s.mean, 1) + " px" + Say("（", " (") + figures +
                            Say("、対応のある t 検定、n = ", ", paired t-test, n = ") + n + Say("）", ")"));
    }
    return sentences;
}

// Reports each pair of methods on one figure. The sign follows the order in the name: for "A - B",
// +4.0 px means that A's PSE is 4 px longer on average.
std::vector<std::string> MethodComparisonSentences(const Analysis& analysis)
{
    std::vector<std::string> sentences;
    for (const MethodComparison& comparison : analysis.methods.comparisons) {
        const std::string name = MethodFigureName(analysis, comparison.condition) + ": " +
                                 MethodWords(comparison.first) + " - " + MethodWords(comparison.second);
        const std::string n = std::to_string(comparison.participants.size());
        if (!comparison.difference.statistics) {
            sentences.push_back(name + Say(": 対応のある比較なし（", ": no paired comparison (") +
                                GroupFailureText(*comparison.difference.failure) + "; n = " + n + Say("）", ")"));
            continue;
        }
        const SampleStatistics& s = *comparison.difference.statistics;
        const std::string comma = Say("、", ", ");
        std::string figures = SampleIntervalText(s);
        // The Holm p value is optional on its own and stands right after the unadjusted one, so
        // that both can be read together.
        if (s.t)
            figures += comma + "t(" + Fixed(s.df, 0) + ") = " + Fixed(*s.t, 2) + comma + PValueText(*s.p) +
                       (comparison.holmP ? comma + "Holm " + PValueText(*comparison.holmP) : std::string()) + comma +
                       "dz = " + Fixed(*s.dz, 2);
        sentences.push_back(name + Say(": PSE の差 ", ": PSE difference ") + SignedText(s.mean, 1) + " px" +
                            Say("（", " (") + figures + Say("、対応のある t 検定、n = ", ", paired t-test, n = ") + n +
                            Say("）", ")"));
    }
    return sentences;
}

namespace {

// Writes the kind and then one cell per parameter, in the order of AppendConditionHeader. The
// comp-length cell is left blank rather than dropped, since removing it would shift every later
// column.
void AppendCondition(std::vector<std::string>& cells, const ConditionKey& condition)
{
    cells.push_back(FigureKindText(condition.kind));
    for (std::size_t i = 0; i < Parameters.size(); ++i)
        cells.push_back(i == CompLengthIndex ? std::string() : std::to_string(condition.values[i]));
}

// Takes its names straight from Parameters, so a new parameter adds a column here and a cell in
// AppendCondition without further changes.
void AppendConditionHeader(std::vector<std::string>& header)
{
    header.emplace_back("kind");
    for (const Parameter& parameter : Parameters)
        header.emplace_back(parameter.name);
}

// An illusion in one of the units of AppendIllusionColumns, in its order.
std::optional<double> Unit(const std::optional<Illusion>& illusion, std::size_t unit)
{
    // With no illusion every unit is absent. With one, the percentage or the degrees may still be
    // missing, as they are optional themselves.
    if (!illusion)
        return std::nullopt;
    switch (unit) {
    case 0:
        return illusion->pixels;
    case 1:
        return illusion->percent;
    case 2:
        return illusion->millimetres;
    default:
        return illusion->degrees;
    }
}

// Adds five cells with spread and three without, even when the sample has no statistics, so that
// the row stays aligned. The caller's header must make the same choice about sd and se.
void AppendSample(std::vector<std::string>& cells, const SampleResult& sample, bool spread)
{
    const auto& s = sample.statistics;
    cells.push_back(CsvNumber(s ? std::optional(s->mean) : std::nullopt));
    if (spread) {
        cells.push_back(CsvNumber(s ? std::optional(s->sd) : std::nullopt));
        cells.push_back(CsvNumber(s ? std::optional(s->se) : std::nullopt));
    }
    cells.push_back(CsvNumber(s ? s->ciLow : std::nullopt));
    cells.push_back(CsvNumber(s ? s->ciHigh : std::nullopt));
}

// Adds t, df, p and dz, in that order and always as four cells. The p value goes through
// CsvPValue, so it is written like the other p values in these texts.
void AppendTest(std::vector<std::string>& cells, const SampleResult& sample)
{
    const auto& s = sample.statistics;
    cells.push_back(CsvNumber(s ? s->t : std::nullopt));
    cells.push_back(CsvNumber(s ? std::optional(s->df) : std::nullopt));
    cells.push_back(CsvPValue(s ? s->p : std::nullopt));
    cells.push_back(CsvNumber(s ? s->dz : std::nullopt));
}

// Why a sample has no figures, or (having them) no interval.
std::string SampleNote(const SampleResult& sample)
{
    // A failure comes first, since without figures the question of an interval does not arise. A
    // sample with an interval gets an empty note.
    if (sample.failure)
        return GroupFailureText(*sample.failure);
    return sample.statistics && !sample.statistics->ciLow ? NoSpreadText() : std::string();
}

} // namespace

// Writes one row per participant, method and figure, with the columns of all methods side by side.
// Columns that do not apply to the row's method still get a cell, which lets one header serve all
// of them.
std::string MethodsCsv(const Analysis& analysis)
{
    // The byte order mark has to be the very first bytes, as it tells spreadsheet programs to read
    // the text as UTF-8, which Japanese notes need.
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header{"participant", "method"};
    AppendConditionHeader(header);
    for (const char* name : {"trials", "presentations", "pse", "se", "df", "ci-low", "ci-high"})
        header.emplace_back(name);
    AppendIllusionColumns(header);
    for (const char* name :
         {"ascending-mean", "descending-mean", "ascending-minus-descending", "difference-ci-low", "difference-ci-high",
          "difference-p", "upper-threshold", "lower-threshold", "uncertainty", "transitions", "reversals-discarded",
          "reversals-used", "reversal-mean", "fit-pse", "fit-ci-low", "fit-ci-high", "slope", "slope-ci-low", "slope-ci-high", "jnd",
          "deviance", "fit-df", "fit-p", "note"})
        header.emplace_back(name);
    AppendCsvLine(csv, header);

    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        std::vector<std::string> cells{estimate.participant, estimate.method};
        AppendCondition(cells, estimate.condition);
        cells.push_back(std::to_string(estimate.trials));
        cells.push_back(std::to_string(estimate.presentations));
        // The optional parts are turned into pointers that may be null, so that each cell below
        // can ask once whether its part exists and pass on an empty value if not.
        const IntervalEstimate* pse = estimate.pse ? &*estimate.pse : nullptr;
        // A profile-likelihood interval has no t degrees of freedom, and
        // no interval none at all.
        for (const auto value : {pse ? std::optional(pse->value) : std::nullopt, pse ? pse->se : std::nullopt,
                                 pse && pse->df > 0 && pse->ciLow ? std::optional(pse->df) : std::nullopt,
                                 pse ? pse->ciLow : std::nullopt, pse ? pse->ciHigh : std::nullopt})
            cells.push_back(CsvNumber(value));
        // Four units with value, low and high each make twelve cells. They have to agree with the
        // names that AppendIllusionColumns put into the header.
        for (std::size_t unit = 0; unit < 4; ++unit) {
            cells.push_back(CsvNumber(Unit(estimate.illusion, unit)));
            cells.push_back(CsvNumber(Unit(estimate.illusionLow, unit)));
            cells.push_back(CsvNumber(Unit(estimate.illusionHigh, unit)));
        }
        const AdjustmentStatistics* a = estimate.adjustment ? &*estimate.adjustment : nullptr;
        const MeanDifference* d = a && a->difference ? &*a->difference : nullptr;
        cells.push_back(CsvNumber(a ? a->ascendingMean : std::nullopt));
        cells.push_back(CsvNumber(a ? a->descendingMean : std::nullopt));
        for (const auto value : {d ? std::optional(d->value) : std::nullopt, d ? d->ciLow : std::nullopt,
                                 d ? d->ciHigh : std::nullopt})
            cells.push_back(CsvNumber(value));
        cells.push_back(CsvPValue(d ? d->p : std::nullopt));
        const LimitsStatistics* l = estimate.limits ? &*estimate.limits : nullptr;
        cells.push_back(CsvNumber(l ? l->upperThreshold : std::nullopt));
        cells.push_back(CsvNumber(l ? l->lowerThreshold : std::nullopt));
        cells.push_back(CsvNumber(l ? l->uncertainty : std::nullopt));
        // Counts the series in which the answer did change, the opposite of the count in
        // MethodsTable. For an estimate without limits statistics the cell is empty, which keeps
        // it distinct from a true count of 0.
        std::int64_t transitions = 0;
        if (l) {
            for (const auto& transition : l->transitions)
                transitions += transition ? 1 : 0;
        }
        cells.push_back(l ? std::to_string(transitions) : std::string());
        const StaircaseStatistics* s = estimate.staircase ? &*estimate.staircase : nullptr;
        cells.push_back(s ? std::to_string(s->discarded) : std::string());
        cells.push_back(s ? std::to_string(s->kept.size()) : std::string());
        cells.push_back(CsvNumber(s ? s->reversalMean : std::nullopt));
        // A constant-stimuli result is taken first, else the staircase's fit. For an estimate with
        // neither, the pointers below are null and all the fit columns stay without a value.
        const PsychometricResult* fit = estimate.constant ? &*estimate.constant : s ? &s->fit : nullptr;
        // The fit's own PSE has columns apart from the estimate's PSE above. The two are read from
        // different places, and either can be present without the other.
        const PsychometricPse* fitted = fit && fit->pse ? &*fit->pse : nullptr;
        const PsychometricFit* f = fit && fit->fit ? &*fit->fit : nullptr;
        // The order must follow the header from fit-pse to fit-df. The JND goes through ShownJnd,
        // so a row can give a slope whose interval contains 0 and yet no JND.
        for (const auto value :
             {fitted ? std::optional(fitted->value) : std::nullopt, fitted ? std::optional(fitted->ciLow) : std::nullopt,
              fitted ? std::optional(fitted->ciHigh) : std::nullopt, f ? std::optional(f->slope) : std::nullopt,
              f ? std::optional(f->slopeLow) : std::nullopt, f ? std::optional(f->slopeHigh) : std::nullopt,
              f ? ShownJnd(*f) : std::nullopt, f ? std::optional(f->deviance) : std::nullopt,
              f ? std::optional(static_cast<double>(f->df)) : std::nullopt})
            cells.push_back(CsvNumber(value));
        cells.push_back(CsvPValue(f ? std::optional(f->p) : std::nullopt));
        // The note normally explains the estimate itself. It is replaced by the fit's failure only
        // when there is a PSE despite it, so the reason for a missing PSE is never overwritten.
        std::string note = estimate.note;
        if (fit && fit->failure && estimate.pse)
            note = PsychometricFailureText(*fit->failure);
        cells.push_back(note);
        AppendCsvLine(csv, cells);
    }
    return csv;
}

// Writes one row per figure and pair of methods, failed comparisons included. These have a reason
// in the note column and no values in the statistics columns.
std::string MethodsComparisonCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header;
    AppendConditionHeader(header);
    for (const char* name : {"first", "second", "n", "participants", "mean-difference", "sd", "se", "ci-low", "ci-high",
                             "t", "df", "p", "dz", "p-holm", "note"})
        header.emplace_back(name);
    AppendCsvLine(csv, header);
    for (const MethodComparison& comparison : analysis.methods.comparisons) {
        std::vector<std::string> cells;
        AppendCondition(cells, comparison.condition);
        // The names share one cell, separated by semicolons: two participants a and b give "a;b".
        // The test for an empty string avoids a leading separator.
        std::string names;
        for (const std::string& participant : comparison.participants)
            names += (names.empty() ? "" : ";") + participant;
        for (const std::string& cell : {comparison.first, comparison.second,
                                        std::to_string(comparison.participants.size()), names})
            cells.push_back(cell);
        // Spread is requested because this header lists sd and se between the mean and the
        // interval.
        AppendSample(cells, comparison.difference, true);
        AppendTest(cells, comparison.difference);
        cells.push_back(CsvPValue(comparison.holmP));
        cells.push_back(SampleNote(comparison.difference));
        AppendCsvLine(csv, cells);
    }
    return csv;
}

// Writes one row per method and figure for ascending minus descending. The method comes before the
// condition here, whereas MethodsComparisonCsv begins with the condition, so the two texts cannot
// share a header.
std::string MethodsDirectionCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header{"method"};
    AppendConditionHeader(header);
    for (const char* name : {"n", "participants", "ascending-minus-descending", "sd", "se", "ci-low", "ci-high", "t",
                             "df", "p", "dz", "note"})
        header.emplace_back(name);
    AppendCsvLine(csv, header);
    for (const DirectionComparison& direction : analysis.methods.directions) {
        std::vector<std::string> cells{direction.method};
        AppendCondition(cells, direction.condition);
        std::string names;
        for (const std::string& participant : direction.participants)
            names += (names.empty() ? "" : ";") + participant;
        // The count goes before the names, as in the header. Both come from the same list, so n
        // equals the number of names in the next cell.
        cells.push_back(std::to_string(direction.participants.size()));
        cells.push_back(names);
        AppendSample(cells, direction.difference, true);
        AppendTest(cells, direction.difference);
        cells.push_back(SampleNote(direction.difference));
        AppendCsvLine(csv, cells);
    }
    return csv;
}

} // namespace mlstim
