/*
 * Words the figures that an analysis already holds as sentences for the report, in the session's
 * language. Nothing is estimated or tested here: the code picks which figures to state, turns
 * signs round where the wording needs it, and joins the pieces. One function covers the group's
 * series and their paired comparison, the other the differences between methods on each figure.
 * They share no state and leave the analysis untouched, so they can be called in either order.
 */
#include "experiment/report/sentences.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "experiment/report/method_outputs.h"
#include "experiment/report/names.h"
#include "experiment/report/numbers.h"
#include "language/language.h"

namespace mlstim {

// Each series gives exactly one sentence, in the order of the analysis, and the comparison, if
// present, comes last. Where statistics are missing, the failure beside them is read without a
// check, so one of the two must be set.
std::vector<std::string> GroupSentences(const Analysis& analysis)
{
    std::vector<std::string> sentences;
    // ", 95 % CI [a, b], t(df) = t, p < .001, dz = d", the signs flipped
    // when the difference is stated the other way round.
    const auto figures = [](const SampleStatistics& s, double sign) {
        // Japanese lists them inside the brackets that follow, English
        // after commas.
        const std::string comma = Say("、", ", ");
        // The lower limit stands for both: once it is set, the upper one is read unchecked.
        if (!s.ciLow)
            return Say("", ", ") + NoSpreadText();
        // Negating an interval also exchanges its ends: [-6, -2] with sign -1 becomes [2, 6].
        // Negating them in place would print [6, 2].
        const double low = sign > 0 ? *s.ciLow : -*s.ciHigh;
        const double high = sign > 0 ? *s.ciHigh : -*s.ciLow;
        std::string text = Say("", ", ") + "95 % CI [" + FixedOrDash(low, 1) + ", " + FixedOrDash(high, 1) + "]";
        // p and dz are read on the strength of t alone, so the three must be set together. The
        // sign turns t and dz, while p is printed as it stands.
        if (s.t)
            text += comma + "t(" + FixedOrDash(s.df, 0) + ") = " + FixedOrDash(sign * *s.t, 2) + comma +
                    PValueText(*s.p) + comma + "dz = " + FixedOrDash(sign * *s.dz, 2);
        return text;
    };
    const auto leftOutText = [](std::size_t count) {
        if (count == 0)
            return std::string();
        return Say("、モデルの PSE がない " + std::to_string(count) + " 人を除く",
                   "; " + std::to_string(count) + (count == 1 ? " participant" : " participants") +
                       " without a model PSE left out");
    };
    for (const GroupSeries& group : analysis.group) {
        const std::string name = GroupSeriesWords(analysis, group);
        const std::string n = std::to_string(group.participants.size());
        if (!group.illusionPixels.statistics) {
            sentences.push_back(name + Say(": 集団の値なし（", ": no group figures (") +
                                GroupFailureText(*group.illusionPixels.failure) + Say("; n = ", "; n = ") + n +
                                leftOutText(group.leftOut.size()) + Say("）", ")"));
            continue;
        }
        const SampleStatistics& s = *group.illusionPixels.statistics;
        // The percentage has statistics of its own, which may be absent although those in pixels
        // are there; a dash then takes its place.
        const std::string percent =
            group.illusionPercent.statistics ? SignedOrDash(group.illusionPercent.statistics->mean, 1) : "-";
        sentences.push_back(Say(name + ": 錯視量 " + SignedOrDash(s.mean, 1) + " px（主線の " + percent + " %、" +
                                    figures(s, 1) + "、n = " + n + leftOutText(group.leftOut.size()) + "）",
                                name + ": the illusion was " + SignedOrDash(s.mean, 1) + " px (" + percent +
                                    " % of the main line)" + figures(s, 1) + " (n = " + n +
                                    leftOutText(group.leftOut.size()) + ")"));
    }
    if (analysis.comparison) {
        const GroupComparison& comparison = *analysis.comparison;
        // Copies, since the names may be exchanged below. The indices go into analysis.group
        // unchecked, so they must belong to this same analysis.
        std::string first = GroupSeriesWords(analysis, analysis.group[comparison.first]);
        std::string second = GroupSeriesWords(analysis, analysis.group[comparison.second]);
        const std::string n = std::to_string(comparison.participants.size());
        if (!comparison.difference.statistics) {
            sentences.push_back(first + " - " + second + Say(": 対応のある比較なし（", ": no paired comparison (") +
                                GroupFailureText(*comparison.difference.failure) + "; n = " + n + Say("）", ")"));
        } else {
            const SampleStatistics& s = *comparison.difference.statistics;
            // The sentence names the longer figure first. A mean of -4.2 gives sign -1, the names
            // change places and the amount reads 4.2; a mean of 0 keeps the order.
            const double sign = s.mean < 0 ? -1 : 1;
            if (sign < 0)
                std::swap(first, second);
            const std::string amount = FixedOrDash(sign * s.mean, 1);
            // The same sign as the amount, or the interval, t and dz would contradict the
            // direction stated.
            const std::string rest = figures(s, sign);
            // The Japanese names are the figures' own ("外向図形"); a
            // particle after a name that ends in a number is set apart.
            const auto japanese = [](const std::string& name, const char* particle) {
                // A last byte below 0x80 is ASCII, such as a digit; the bytes of a Japanese
                // character in UTF-8 are all higher. Without the cast, a signed char would make
                // those negative and add the space everywhere. The name must not be empty.
                return name + (static_cast<unsigned char>(name.back()) < 0x80 ? " " : "") + particle;
            };
            sentences.push_back(Say(japanese(first, "は") + japanese(second, "より ") + amount + " px 長く判断された（" + rest +
                                        "、対応のある t 検定、n = " + n + "）",
                                    "the " + first + " figure was judged longer than the " + second + " figure by " +
                                        amount + " px" + rest + " (paired t-test, n = " + n + ")"));
        }
    }
    return sentences;
}

std::vector<std::string> AgreementSentences(const Analysis& analysis)
{
    // The comparisons come figure by figure.
    std::vector<std::string> sentences;
    const std::vector<MethodComparison>& comparisons = analysis.methods.comparisons;
    for (std::size_t first = 0; first < comparisons.size();) {
        std::size_t end = first;
        // Finds the end of the run sharing one condition: for A A A B the runs are 0 to 3 and 3 to
        // 4. A condition that returned later would get a second sentence. The first element always
        // matches itself, so each run advances the outer loop.
        while (end < comparisons.size() && comparisons[end].condition == comparisons[first].condition)
            ++end;
        std::string differ;
        std::size_t tested = 0;
        std::optional<double> smallest;
        for (std::size_t i = first; i < end; ++i) {
            const MethodComparison& comparison = comparisons[i];
            // A pair without an adjusted p was not tested, and stays out of the count given in the
            // sentence.
            if (!comparison.holmP)
                continue;
            ++tested;
            smallest = smallest ? std::min(*smallest, *comparison.holmP) : *comparison.holmP;
            // An adjusted p of exactly 0.05 counts as no difference.
            if (*comparison.holmP >= 0.05)
                continue;
            // An adjusted p implies statistics for the pair, which are read unchecked. Only the
            // plus sign is added by hand, as a negative mean brings its own minus.
            const SampleStatistics& s = *comparison.difference.statistics;
            differ += (differ.empty() ? "" : Say("、", "; ")) + MethodWords(comparison.first) + " − " +
                      MethodWords(comparison.second) + " " + (s.mean > 0 ? "+" : "") + FixedOrDash(s.mean, 1) +
                      " px (" + PValueText(*comparison.holmP) + ", dz = " + FixedOrDash(s.dz, 2) + ", n = " +
                      std::to_string(comparison.participants.size()) + ")";
        }
        const std::string figure = MethodFigureName(analysis, comparisons[first].condition);
        const std::string pairs = std::to_string(tested);
        // This case has to come first: with nothing tested, the list of differing pairs is empty
        // too, and the next branch would read a smallest p that was never set.
        if (tested == 0) {
            sentences.push_back(Say(figure + ": 測定法の差を検定できる組はありません（参加者が少ないか、差にばらつきがない）。",
                                    figure + ": no pair of methods could be tested (too few participants, or "
                                             "differences without spread)."));
        } else if (differ.empty()) {
            // The smallest p shows how near the closest pair came: adjusted values of .30, .08 and
            // .51 report .08.
            sentences.push_back(Say(figure + ": 測定法の組（" + pairs + " 組）のどれにも、Holm の補正後に 5 % 水準の差はありません（最小の補正 " +
                                        PValueText(*smallest) + "）。",
                                    figure + ": no pair of methods differs at the 5 % level after Holm's adjustment (" +
                                        pairs + " tested; smallest adjusted " + PValueText(*smallest) + ")."));
        } else {
            sentences.push_back(Say(figure + ": Holm の補正後に差がある組（" + pairs + " 組のうち）: " + differ + "。",
                                    figure + ": after Holm's adjustment (" + pairs + " pairs tested), these differ: " +
                                        differ + "."));
        }
        first = end;
    }
    return sentences;
}

} // namespace mlstim
