/*
 * Words one participant's results as the lines of a closing screen. ClosingLines picks the series
 * and estimates that belong to the participant, SeriesLine and EstimateLine each turn one of them
 * into a line, and both pass a PSE they can show on to PseText, so that rated and classic results
 * read alike. Rated series come first, then the classic methods' estimates, and last a line on the
 * brackets if some line has them. Nothing is kept between calls.
 */
#include "experiment/report/closing_lines.h"

#include <algorithm>

#include "experiment/design/figure_words.h"
#include "experiment/report/method_outputs.h"
#include "experiment/report/numbers.h"
#include "language/language.h"
#include "stimulus/parameters.h"

namespace mlstim {

namespace {

// The leading space and bracket are what ClosingLines searches for before it explains the
// brackets, so a change of this form has to be made there too.
std::string Interval(double low, double high, bool signedValues)
{
    return signedValues ? " [" + SignedOrDash(low, 1) + ", " + SignedOrDash(high, 1) + "]"
                        : " [" + FixedOrDash(low, 1) + ", " + FixedOrDash(high, 1) + "]";
}

// "PSE 148.2 px [144.1, 152.3]、錯視量 -1.8 px [-5.9, +2.3]、主線の -1.2 % [-3.9, +1.5]", where
// `low` and `high` are the illusions at the interval's ends (absent, the
// interval is left out) and `label` follows the PSE's figures.
std::string PseText(double pse, const Illusion& illusion, const std::optional<std::pair<double, double>>& interval,
                    const std::optional<Illusion>& low, const std::optional<Illusion>& high, const std::string& label)
{
    std::string text = "PSE " + FixedOrDash(pse, 1) + " px";
    if (interval)
        text += Interval(interval->first, interval->second, false);
    text += label + Say("、錯視量 ", ", illusion ") + SignedOrDash(illusion.pixels, 1) + " px";
    // The ends in px need both illusions, and the ends in % further down also need a percentage in
    // each, so a line can show the one interval without the other.
    if (low && high)
        text += Interval(low->pixels, high->pixels, true);
    if (illusion.percent) {
        text += Say("、主線の ", ", ") + SignedOrDash(illusion.percent, 1) + Say(" %", " % of the main line");
        if (low && high && low->percent && high->percent)
            text += Interval(*low->percent, *high->percent, true);
    }
    return text;
}

// A rated series' line: its model's PSE, else the interpolated one.
std::string SeriesLine(const SeriesResult& series, const std::string& name)
{
    // The series must hold a PSE result, which ClosingLines sees to. That result may still have no
    // value, which is what the cases below tell apart.
    const PseResult& pse = *series.pse;
    std::string line = ClosingFigureName(series.series.Kind(), name) + ": ";
    if (const std::optional<ProbitPse>& model = pse.probit.pse) {
        const std::pair<double, double> interval{model->ciLow, model->ciHigh};
        // The ends of the illusion come from the ends of the PSE's interval: with a main line of
        // 150 px, 144.1 and 152.3 give -5.9 and +2.3.
        const Illusion low = IllusionOf(model->ciLow, pse.mainLength, std::nullopt, std::nullopt);
        const Illusion high = IllusionOf(model->ciHigh, pse.mainLength, std::nullopt, std::nullopt);
        // Relies on probitIllusion being set whenever the model has a PSE.
        return line + PseText(model->value, *pse.probitIllusion, interval, low, high, Say("（モデル）", " (model)"));
    }
    const std::string why = pse.probit.failure ? ProbitFailureText(*pse.probit.failure) : std::string();
    // The interpolated PSE is passed without an interval, and its label carries the reason the
    // model gave none.
    if (pse.interpolated.value && pse.interpolatedIllusion)
        return line + PseText(*pse.interpolated.value, *pse.interpolatedIllusion, std::nullopt, std::nullopt,
                              std::nullopt,
                              Say("（補間。モデルの PSE なし: " + why + "）",
                                  " (interpolated; no model PSE: " + why + ")"));
    // The model's reason is preferred, and the interpolation's note stands in only where the model
    // reported no failure.
    return line + Say("PSE なし: ", "no PSE: ") + (why.empty() ? pse.interpolated.note : why);
}

std::string EstimateLine(const Analysis& analysis, const MethodEstimate& estimate)
{
    std::string line = MethodWords(estimate.method) + Say("・", ", ") +
                       ClosingFigureName(estimate.condition.kind, MethodFigureName(analysis, estimate.condition)) +
                       ": ";
    if (!estimate.pse || !estimate.illusion)
        return line + Say("PSE なし: ", "no PSE: ") + estimate.note;
    // An interval needs both ends: with one missing it counts as absent, and the note is shown as
    // the reason.
    std::optional<std::pair<double, double>> interval;
    if (estimate.pse->ciLow && estimate.pse->ciHigh)
        interval = std::pair{*estimate.pse->ciLow, *estimate.pse->ciHigh};
    // A PSE without an interval says why it has none.
    const std::string label =
        interval || estimate.note.empty() ? std::string() : Say("（" + estimate.note + "）", " (" + estimate.note + ")");
    return line + PseText(estimate.pse->value, *estimate.illusion, interval, estimate.illusionLow,
                          estimate.illusionHigh, label);
}

} // namespace

// Swaps the table's word for the kind and keeps the rest with its leading space, here "
// fin-length=40". A name that does not begin with that word leaves the kind alone.
std::string ClosingFigureName(std::int32_t kind, const std::string& tableName)
{
    const std::string kindText = FigureKindText(kind);
    const std::string rest = tableName.starts_with(kindText) ? tableName.substr(kindText.size()) : std::string();
    return FigureKindWords(kind) + rest;
}

std::vector<std::string> ClosingLines(const Analysis& analysis, const std::string& participant)
{
    std::vector<SeriesResult> pseSeries;
    for (const SeriesResult& series : analysis.participantSeries) {
        // A series that has no participant compares unequal to every name and is left out.
        if (series.participant == participant && series.pse)
            pseSeries.push_back(series);
    }
    std::vector<std::string> lines;
    // The series were gathered first because SeriesName takes the whole set beside the one it
    // names.
    for (const SeriesResult& series : pseSeries)
        lines.push_back(SeriesLine(series, SeriesName(series, pseSeries)));
    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        if (estimate.participant == participant)
            lines.push_back(EstimateLine(analysis, estimate));
    }
    // Estimates without a PSE have already added a line with their reason, so this is reached only
    // when the participant has neither a series with a PSE result nor an estimate.
    if (lines.empty())
        lines.push_back(Say("comp-length に沿った系列がないため、PSE はありません。", "No series along comp-length: no PSE."));
    // Every interval is written " [low, high]": one line says what they are.
    if (std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.find(" [") != std::string::npos; }))
        lines.push_back(Say("[ ] は 95 % 信頼区間です。", "[ ]: the 95 % interval."));
    return lines;
}

} // namespace mlstim
