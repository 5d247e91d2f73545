/*
 * Builds the plain-text report of an analysis as one string, and the short PSE lines for one
 * participant or the pooled data. AnalysisTable puts RatingsTable between the note on pooled plans
 * and MethodsTable. RatingsTable goes from the conditions through the category boundaries, the
 * series and the participants' PSEs to the group, and returns early when there are no rating
 * conditions. Names and column widths are settled before the conditions' rows are written, because
 * header and rows must share them. The helpers only read the analysis and return or append text.
 */
#include "experiment/report/printed_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "experiment/base/parallel_for.h"
#include "experiment/design/figure_words.h"
#include "experiment/design/rating_scale.h"
#include "experiment/report/method_outputs.h"
#include "experiment/report/names.h"
#include "experiment/report/numbers.h"
#include "experiment/report/sentences.h"
#include "language/language.h"

namespace mlstim {

namespace {

// The columns a text takes on a terminal: CJK characters, kana and
// full-width forms take two, everything else one.
std::size_t DisplayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence: 0xE5 is below 0xF0 but not below
        // 0xE0, so its character takes three bytes.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's own bits of the code: 5, 4 or 3 of them for lengths 2, 3
        // and 4. For E5 A4 96 it keeps 5, and the two following bytes add six bits each: 0x164,
        // then 0x5916.
        std::uint32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
        // The bound on the text's size keeps a sequence cut off at the end from being read past
        // it; i then steps beyond the size and the outer loop ends.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // 0x5916 lies in the wide range and counts two columns. Half-width katakana, 0xFF61 to
        // 0xFF9F, lie inside that range but take one column, so they are excepted.
        width += code >= 0x2E80 && !(code >= 0xFF61 && code <= 0xFF9F) && code < 0x1F000 ? 2 : 1;
        i += length;
    }
    return width;
}

// Pads by columns rather than bytes, so that Japanese and English cells line up. A text already as
// wide as the column comes back whole, not cut, so a gap between columns has to be part of the
// width passed in.
std::string Padded(const std::string& text, std::size_t width, bool right = true)
{
    const std::size_t shown = DisplayWidth(text);
    if (shown >= width)
        return text;
    const std::string pad(width - shown, ' ');
    return right ? pad + text : text + pad;
}

// The same, appended to a text.
void AppendPadded(std::string& line, std::string_view text, std::size_t width, bool right = true)
{
    const std::size_t shown = DisplayWidth(text);
    // A text of 4 columns in a width of 7 gets 3 spaces. The subtraction is unsigned and would
    // wrap to a huge count for a text wider than the column, so that case is caught first.
    const std::size_t pad = shown >= width ? 0 : width - shown;
    if (right)
        line.append(pad, ' ');
    line += text;
    if (!right)
        line.append(pad, ' ');
}

// An integer right-aligned in the width (its digits are one column each).
void AppendPadded(std::string& line, std::int64_t value, std::size_t width)
{
    char digits[24];
    // The longest 64-bit value, -9223372036854775808, has 20 characters, so to_chars cannot run
    // out of the 24 and its error code needs no check.
    const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    line.append(length >= width ? 0 : width - length, ' ');
    line.append(digits, length);
}

// Names a condition by its kind and the parameters passed in as varying; RatingsTable prints the
// constant ones once, above the table.
std::string Shown(const ConditionKey& condition, const std::vector<std::size_t>& varying)
{
    std::string text = FigureKindWords(condition.kind);
    for (const std::size_t i : varying)
        text += " " + std::string(Parameters[i].name) + "=" + std::to_string(condition.values[i]);
    return text;
}

// The widths of the conditions table's count columns: as wide as the
// largest count they show, plus the gap before it.
struct CountWidths {
    // Six columns hold four digits and a gap of two; the five below hold three digits and the same
    // gap.
    std::size_t n = 6;
    std::size_t category = 5;
};

// Takes the largest n and the largest single category count over the pooled conditions. A largest
// n of 123456 has 6 digits and gives 8 columns; 85 would need 4, so the minimum of 6 stands. The
// participants' rows can reuse these widths, as their counts are parts of the pooled ones.
CountWidths WidthsFor(const Analysis& analysis)
{
    std::int64_t largestN = 0, largestCount = 0;
    for (const ConditionResult& condition : analysis.conditions) {
        largestN = std::max(largestN, condition.summary.n);
        for (const std::int64_t count : condition.counts.byRating)
            largestCount = std::max(largestCount, count);
    }
    return {std::max<std::size_t>(6, std::to_string(largestN).size() + 2),
            std::max<std::size_t>(5, std::to_string(largestCount).size() + 2)};
}

// A table row of counts and figures; the pooled rows end with the scale
// value (a dash when there is none), a participant's rows have no column
// there.
// Appends a row of the conditions' table to the text.
void AppendCountsRow(std::string& text, std::string_view name, const CategoryCounts& counts,
                     const ScoreSummary& summary, const std::optional<std::optional<double>>& scale,
                     std::size_t nameWidth, const CountWidths& widths)
{
    text += "  ";
    AppendPadded(text, name, nameWidth, false);
    AppendPadded(text, summary.n, widths.n);
    for (const std::int64_t count : counts.byRating)
        AppendPadded(text, count, widths.category);
    AppendPadded(text, SignedOrDash(summary.mean, 3), 8);
    AppendPadded(text, FixedOrDash(summary.sd, 3), 7);
    AppendPadded(text, FixedOrDash(summary.se, 3), 7);
    // The outer optional says whether the row has this column at all, the inner one whether there
    // is a value: nullopt ends the row after SE, while a present but empty value prints a dash.
    if (scale)
        AppendPadded(text, SignedOrDash(*scale, 3), 8);
    text += '\n';
}

// Gives an empty text when there is no illusion, so callers append the result without a test.
// Millimetres and degrees are tested one by one, and a missing one shows a dash with its unit,
// which keeps the four figures in their places.
std::string IllusionText(const std::optional<Illusion>& illusion)
{
    if (!illusion)
        return "";
    std::string text = Say("錯視量 ", "illusion ") + SignedOrDash(illusion->pixels, 2) + " px, " +
                       SignedOrDash(illusion->percent, 2) + Say(" %（主線に対して）", " % of the main line");
    text += ", " + (illusion->millimetres ? SignedOrDash(illusion->millimetres, 2) + " mm" : std::string("- mm"));
    text += ", " + (illusion->degrees ? SignedOrDash(illusion->degrees, 3) + Say(" 度", " deg") : Say("- 度", "- deg"));
    return text;
}

// Prints three estimates of one PSE in turn: the probit model, interpolation and the least squares
// line. Each shows its own PSE or the text for none, so a failure of one does not hide the others.
// The result ends with a line break, and callers add none.
std::string PseText(const PseResult& pse)
{
    const std::string none = Say("PSE なし", "no PSE");
    std::string text = Say("    モデル（累積プロビット）: ", "    model (cumulative probit): ");
    if (pse.probit.pse)
        text += "PSE " + FixedOrDash(pse.probit.pse->value, 2) + " px, 95 % CI [" +
                FixedOrDash(pse.probit.pse->ciLow, 2) + ", " + FixedOrDash(pse.probit.pse->ciHigh, 2) + "]" +
                Say("（プロファイル尤度）; ", " (profile likelihood); ") + IllusionText(pse.probitIllusion);
    else
        text += none;
    // The fit is tested apart from the PSE, so slope and deviance can still be shown when the
    // model gave no PSE.
    if (pse.probit.fit)
        text += Say("\n      傾き ", "\n      slope ") + FixedOrDash(pse.probit.fit->slope, 4) + " /px (JND " +
                FixedOrDash(pse.probit.fit->jnd, 1) + Say(" px); 逸脱度 ", " px); deviance ") +
                FixedOrDash(pse.probit.fit->deviance, 2) + ", df " + std::to_string(pse.probit.fit->df) + ", " +
                PValueText(pse.probit.fit->p);
    if (pse.probit.failure)
        text += " (" + ProbitFailureText(*pse.probit.failure) + ")";
    text += Say("\n    補間: ", "\n    interpolation: ");
    if (pse.interpolated.value)
        text += "PSE " + FixedOrDash(pse.interpolated.value, 2) + " px; " + IllusionText(pse.interpolatedIllusion);
    else
        text += none;
    if (!pse.interpolated.note.empty())
        text += " (" + pse.interpolated.note + ")";
    text += Say("\n    最小二乗直線: ", "\n    least squares: ");
    if (pse.leastSquares.pse.value)
        text += "PSE " + FixedOrDash(pse.leastSquares.pse.value, 2) + " px; " +
                IllusionText(pse.leastSquaresIllusion);
    else
        text += none;
    // The equation and the note share one pair of brackets. With a slope the bracket opens here
    // and a note follows after "; "; without a slope the note opens the bracket itself.
    if (pse.leastSquares.slope)
        text += Say(" (評定値 = ", " (score = ") + FixedOrDash(pse.leastSquares.intercept, 4) + " " +
                SignedOrDash(pse.leastSquares.slope, 5) + Say(" × 長さ", " x length");
    if (!pse.leastSquares.pse.note.empty())
        text += std::string(pse.leastSquares.slope ? "; " : " (") + pse.leastSquares.pse.note;
    // Closes the bracket under the same two conditions that open it. A change to either condition
    // above has to be made here too, or the brackets stop matching.
    if (pse.leastSquares.slope || !pse.leastSquares.pse.note.empty())
        text += ")";
    return text + "\n";
}

// Names the values held constant within a series and leaves out the one it runs along. With
// comp-length and fin-length varying, a series along comp-length gives "fin-length=40". The first
// condition can speak for the rest because the conditions of a series differ in one parameter
// only; the series must have at least one.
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

// A session gives at most one line here: it is reported as unfinished only if it has a sidecar,
// and a finished session with a sidecar gives nothing.
std::string SessionsText(const Analysis& analysis)
{
    std::string text;
    for (const SessionInfo& session : analysis.sessions) {
        if (session.hasSidecar && !session.finished)
            text += Say("終わっていないセッション: " + session.file + "（" + std::to_string(session.ratings) + " / " +
                            std::to_string(session.trials) + " 試行を評定済み）\n",
                        "Unfinished session: " + session.file + " (" + std::to_string(session.ratings) + " of " +
                            std::to_string(session.trials) + " trials rated)\n");
        if (!session.hasSidecar)
            text += Say("記録ファイルのないセッション（mm と度なし）: ", "Session without a sidecar (no mm or degrees): ") +
                    session.file + "\n";
    }
    return text;
}

// The order of the tests matters. The last text states one pitch and one distance for the whole
// analysis, so it may be reached only when the sessions agree, none is unknown and the pitch has a
// value.
std::string ViewingText(const Viewing& viewing)
{
    if (viewing.differs)
        return Say("セッションによって画素ピッチか観察距離が違うため、錯視量の mm と度は、その行のもとになったセッションが"
                   "一致する行にだけ示します。\n",
                   "Pixel pitch or viewing distance differ between sessions: the illusion is given in mm and degrees\n"
                   "only on rows whose sessions agree.\n");
    if (viewing.unknown || !viewing.pixelPitchMm)
        return Say("画素ピッチの記録がないセッションがあるため、そのセッションの評定を含む行の錯視量は mm と度では示しません。\n",
                   "A session has no pixel pitch recorded (no sidecar): rows with its ratings have no illusion in mm\n"
                   "or degrees.\n");
    return Say("画素ピッチ " + FixedOrDash(viewing.pixelPitchMm, 4) + " mm、観察距離 " +
                   FixedOrDash(viewing.viewingDistanceCm, 1) + " cm（各セッションの記録ファイルから）。\n",
               "Pixel pitch " + FixedOrDash(viewing.pixelPitchMm, 4) + " mm, viewing distance " +
                   FixedOrDash(viewing.viewingDistanceCm, 1) + " cm (from the sessions' sidecars).\n");
}

// Only the number of files is used; the file names printed come from the analysis's sessions.
std::string RatingsTable(const Analysis& analysis, const std::vector<std::string>& files)
{
    const std::string fileCount = std::to_string(files.size());
    const std::string participantCount = std::to_string(analysis.participants.size());
    const std::string ratingCount = std::to_string(analysis.ratings);
    std::string text = Say(fileCount + " ファイル、参加者 " + participantCount + " 人、評定 " + ratingCount + " 件",
                           fileCount + (files.size() == 1 ? " file, " : " files, ") + participantCount +
                               (analysis.participants.size() == 1 ? " participant, " : " participants, ") +
                               ratingCount + " ratings");
    if (analysis.withdrawnRows > 0)
        text += Say("（取り消された " + std::to_string(analysis.withdrawnRows) + " 件は除外）",
                    " (" + std::to_string(analysis.withdrawnRows) + " withdrawn, left out)");
    text += "\n" + SessionsText(analysis);
    // Such an ID is only pointed out: the participant's rows keep it and stay in the table.
    if (analysis.participants.contains(PooledParticipant))
        text += Say("参加者 ID「all」は、集計ファイルで全員をまとめた行の ID と同じです。\n",
                    "A participant's ID is 'all', as the summary files label the pooled rows.\n");
    // This return and the next must stay ahead of the uses of conditions.front() below, which need
    // at least one condition. The case with other methods' estimates comes first because the next
    // test would match it as well; AnalysisTable appends those results afterwards.
    if (analysis.conditions.empty() && !analysis.methods.estimates.empty())
        return text + Say("評定はありません。測定法ごとの結果は次のとおりです。\n",
                          "No ratings: the results of the other methods follow.\n");
    if (analysis.conditions.empty())
        return text + Say("分析する評定がありません。\n", "No ratings to analyse.\n");

    text += ViewingText(analysis.viewing);

    const std::vector<std::size_t> varying = VaryingParameters(analysis);
    std::string common;
    // A parameter is either in varying, and so in each row's name, or listed here with the first
    // condition's value, which then holds for all of them.
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (std::find(varying.begin(), varying.end(), i) == varying.end())
            common += " " + std::string(Parameters[i].name) + "=" +
                      std::to_string(analysis.conditions.front().condition.values[i]);
    }
    std::size_t nameWidth = 12;
    std::vector<std::string> names;
    for (const ConditionResult& condition : analysis.conditions) {
        names.push_back(Shown(condition.condition, varying));
        // Plans kept apart may show the same condition: each row names its own.
        if (PlansApart(analysis))
            names.back() += " (" + analysis.plans.at(static_cast<std::size_t>(condition.condition.plan)) + ")";
        nameWidth = std::max(nameWidth, DisplayWidth(names.back()) + 2);
    }
    // A participant's row is indented by two and needs a gap of two, hence the 4. size() counts
    // bytes, which in UTF-8 are at least as many as the columns taken, so an ID in Japanese can
    // only make the column wider than needed.
    for (const std::string& participant : analysis.participants)
        nameWidth = std::max(nameWidth, participant.size() + 4);
    const CountWidths widths = WidthsFor(analysis);

    // RatingScale begins at the +3 end, so front() has the wording of the highest score and back()
    // that of the lowest.
    const std::string most(ShownWording(RatingScale.front()));
    const std::string least(ShownWording(RatingScale.back()));
    text += Say("\n条件: 平均評定値 +3（" + most + "）.. -3（" + least + "）。全参加者の評定をまとめた行の後に、\n"
                "参加者ごとの行。SD は n - 1 で割り、SE = SD / √n。n < 2 では「-」。\n",
                "\nConditions: mean score +3 (" + most + ") .. -3 (" + least + "); every participant's ratings pooled,\n"
                "then each participant alone. SD with n - 1, SE = SD / sqrt(n); \"-\" where n < 2.\n");
    if (!common.empty())
        text += Say("全条件に共通:", "All conditions:") + common + "\n";
    // The header repeats the widths that AppendCountsRow uses: nameWidth, widths.n,
    // widths.category, then 8, 7, 7 and 8. A change to one there has to be made here as well.
    // Eight columns hold "+1.234" and a gap of two, seven hold "1.234" and the same gap.
    text += "  " + Padded(Say("条件", "condition"), nameWidth, false) + Padded("n", widths.n);
    for (const RatingCategory& category : RatingScale)
        text += Padded(SignedOrDash(category.score, 0), widths.category);
    text += Padded(Say("平均", "mean"), 8) + Padded("SD", 7) + Padded("SE", 7) + Padded(Say("尺度値", "scale"), 8) + "\n";
    // The names and widths are complete before this point. The callback only reads them and the
    // analysis, and writes to nothing but the string it is given; it has to stay that way for rows
    // to be built in parallel.
    AppendInParallel(text, analysis.conditions.size(), [&](std::size_t j, std::string& rows) {
        const ConditionResult& condition = analysis.conditions[j];
        AppendCountsRow(rows, names[j], condition.counts, condition.summary,
                        std::make_optional(condition.scaleValue), nameWidth, widths);
        // With one participant the pooled row already is that participant's, so a second row would
        // repeat it; the note after the table says so instead.
        if (analysis.participants.size() > 1) {
            for (const auto& [participant, figures] : condition.byParticipant)
                AppendCountsRow(rows, "  " + participant, figures.first, figures.second, std::nullopt, nameWidth,
                                widths);
        }
    });
    if (analysis.participants.size() == 1)
        text += Say("  （参加者は 1 人: 各行はその参加者のもの）\n", "  (one participant: the rows are that participant's)\n");
    for (std::size_t r = 0; r < RatingScale.size(); ++r) {
        // counts.byRating and RatingScale share the index r. The sum runs over the conditions'
        // pooled counts, so a category is named only when it was used in none of them.
        std::int64_t used = 0;
        for (const ConditionResult& condition : analysis.conditions)
            used += condition.counts.byRating[r];
        if (used == 0)
            text += Say("  一度も使われなかったカテゴリ: ", "  Never used: ") + std::string(ShownWording(RatingScale[r])) + " (" +
                    SignedOrDash(RatingScale[r].score, 0) + ")\n";
    }

    text += Say("\n系列範疇法（カテゴリ判断の法則、分散はすべて等しい、Guilford の手続き。単位: 共通の分散）。\n",
                "\nSuccessive categories (law of categorical judgment, equal dispersions, Guilford's procedure;\n"
                "unit: the common dispersion). ") +
            ProportionRule() + Say("。", ". ") + analysis.scale.origin + Say("。\n  境界:", ".\n  boundaries:");
    // Boundaries are numbered from the lowest category up, the opposite way to the table's
    // columns, which start at +3. Index 0 is printed as 1 and parts the lowest category from the
    // rest.
    for (std::size_t k = 0; k < analysis.scale.boundaries.size(); ++k)
        text += " " + std::to_string(k + 1) + ":" + SignedOrDash(analysis.scale.boundaries[k], 3);
    text += Say("\n  （境界 k は下から k 個のカテゴリの上にある。「-」: その境界で割合が 0 と 1 の間にある条件が\n"
                "  ない。尺度値は条件の表にあります。）\n",
                "\n  (boundary k lies above the k lowest categories; \"-\": no condition has a proportion strictly\n"
                "  between 0 and 1 there. The scale values are in the conditions' table.)\n");

    text += Say("\n系列: 同じ種類の図形で 1 つのパラメータだけが違う条件の並び。\n",
                "\nSeries: conditions of one kind differing in one parameter.\n");
    if (analysis.series.empty())
        text += Say("  なし: 1 つのパラメータだけが違う同じ種類の条件がありません（系列には 2 点以上が要ります）。\n",
                    "  None: no two conditions of one kind differ in exactly one parameter (a series needs two\n"
                    "  points or more).\n");
    for (const SeriesResult& series : analysis.series) {
        // SeriesWords needs the set of series among which this one must be told apart. That set is
        // the series along the same parameter, this one included; series along other parameters
        // are already distinguished by the words after the name.
        std::vector<SeriesResult> figure;
        for (const SeriesResult& other : analysis.series) {
            if (other.series.parameter == series.series.parameter)
                figure.push_back(other);
        }
        const Parameter& parameter = Parameters[series.series.parameter];
        const std::string name = SeriesWords(series, figure);
        text += Say("\n  " + name + "、" + std::string(parameter.name) + "（" + ParameterWords(parameter) + "）に沿った系列",
                    "\n  " + name + " along " + std::string(parameter.name) + " (" + ParameterWords(parameter) + ")");
        const std::string fixed = FixedValuesText(series.series, varying);
        if (!fixed.empty())
            text += ", " + fixed;
        text += "\n    " + Padded(std::string(parameter.name), 16, false) + Padded("n", widths.n) +
                Padded(Say("平均", "mean"), 8) + Padded("SD", 7) + Padded("SE", 7) + "\n";
        // points and summaries run in parallel: index i means the same condition in both, so the
        // length comes from one and the figures from the other.
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            const ScoreSummary& summary = series.summaries[i];
            text += "    " + Padded(FixedOrDash(series.points[i].x, 0), 16, false) +
                    Padded(std::to_string(summary.n), widths.n) + Padded(SignedOrDash(summary.mean, 3), 8) +
                    Padded(FixedOrDash(summary.sd, 3), 7) + Padded(FixedOrDash(summary.se, 3), 7) + "\n";
        }
        if (series.points.size() < 2)
            text += Say("    （評定のある点が 1 つだけ: 傾向なし）\n", "    (one rated point only: no trend)\n");
        if (series.pse)
            text += Say("    PSE（主線 " + std::to_string(series.pse->mainLength) + " px と同じ長さに見える比較刺激の長さ）:\n",
                        "    PSE (comparison length looking as long as the main line, " +
                            std::to_string(series.pse->mainLength) + " px):\n") +
                    PseText(*series.pse);
    }
    if (analysis.participants.size() > 1) {
        text += Say("\n参加者ごとの PSE:\n", "\nPSEs per participant:\n");
        // Whether there is a PSE at all is settled before the rows are built, so the callback need
        // not set a flag shared between its calls.
        const bool any = std::any_of(analysis.participantSeries.begin(), analysis.participantSeries.end(),
                                     [](const SeriesResult& series) { return series.pse.has_value(); });
        AppendInParallel(text, analysis.participantSeries.size(), [&](std::size_t i, std::string& rows) {
            const SeriesResult& series = analysis.participantSeries[i];
            if (!series.pse)
                return;
            const std::string fixed = FixedValuesText(series.series, varying);
            // participant is dereferenced without a test, so each element of participantSeries
            // that has a PSE must also have its participant set.
            rows += "  " + *series.participant + ", " + FigureKindWords(series.series.Kind()) +
                    (fixed.empty() ? "" : " " + fixed) + ":\n" + PseText(*series.pse);
        });
        if (!any)
            text += Say("  なし: comp-length に沿った系列がありません。\n", "  None: no series along comp-length.\n");
    }
    if (!analysis.group.empty()) {
        text += Say("\n集団: 参加者ごとのモデルの PSE の平均（1 人 1 票）、95 % t 区間、錯視量の 0 に対する 1 標本 t 検定。\n",
                    "\nGroup: the mean of the participants' model PSEs (one each), its 95 % t-interval, the\n"
                    "one-sample t-test of the illusion against 0.\n");
        for (const GroupSeries& group : analysis.group) {
            const SampleResult& pse = group.pse;
            // This n counts the participants kept for the group's mean; those left out are listed
            // below the line with the reason.
            text += "  " + GroupSeriesWords(analysis, group) + ": n = " + std::to_string(group.participants.size());
            // Without statistics the line ends after n. With statistics but no interval,
            // NoSpreadText takes the interval's place inside the same brackets; ciLow is tested
            // for both limits.
            if (pse.statistics)
                text += Say("、平均 PSE ", ", mean PSE ") + FixedOrDash(pse.statistics->mean, 2) + " px (SD " +
                        FixedOrDash(pse.statistics->sd, 2) + ", SE " + FixedOrDash(pse.statistics->se, 2) + ", " +
                        (pse.statistics->ciLow ? "95 % CI [" + FixedOrDash(pse.statistics->ciLow, 2) + ", " +
                                                     FixedOrDash(pse.statistics->ciHigh, 2) + "]"
                                               : NoSpreadText()) +
                        ")";
            text += "\n";
            for (const auto& [participant, why] : group.leftOut)
                text += Say("    除外: ", "    left out: ") + participant + " (" + why + ")\n";
        }
        // The comparison keeps its own list of participants left out, separate from the list of
        // each series above.
        if (analysis.comparison)
            for (const auto& [participant, why] : analysis.comparison->leftOut)
                text += Say("  比較から除外: ", "  left out of the comparison: ") + participant + " (" + why + ")\n";
        for (const std::string& sentence : GroupSentences(analysis))
            text += "  " + sentence + "\n";
    }
    // none_of also holds for an empty list, so this line appears both when there are no series and
    // when none of them has a PSE.
    if (std::none_of(analysis.series.begin(), analysis.series.end(),
                     [](const SeriesResult& series) { return series.pse.has_value(); }))
        text += Say("\ncomp-length に沿った系列がないため、PSE はありません。\n", "\nNo series along comp-length: no PSE.\n");
    return text;
}

} // namespace

std::string AnalysisTable(const Analysis& analysis, const std::vector<std::string>& files)
{
    // The line break is added only when there is a note, so a report without one does not open
    // with an empty line. MethodsTable is appended even when RatingsTable returned early, which is
    // how a run without ratings still shows its results.
    const std::string pooled = PooledPlansText(analysis);
    return (pooled.empty() ? "" : pooled + "\n") + RatingsTable(analysis, files) + MethodsTable(analysis);
}

// Gives one line for each matching series with a PSE, taken from the interpolated estimate and not
// from the probit model that comes first in PseText.
std::vector<std::string> PseLines(const Analysis& analysis, const std::optional<std::string>& participant)
{
    const std::vector<SeriesResult>& all = participant ? analysis.participantSeries : analysis.series;
    std::vector<SeriesResult> pseSeries;
    for (const SeriesResult& series : all) {
        // Comparing the optionals lets one test serve both cases: two empty ones are equal, so a
        // pooled series passes when no participant was asked for, and otherwise the IDs must
        // match.
        if (series.participant == participant && series.pse)
            pseSeries.push_back(series);
    }
    std::vector<std::string> lines;
    // The lines need a second pass because SeriesWords tells each series apart from the others in
    // pseSeries, so that list must be complete before the first name is made.
    for (const SeriesResult& series : pseSeries) {
        std::string line = SeriesWords(series, pseSeries) + ": ";
        const PseResult& pse = *series.pse;
        // The illusion is dereferenced below, so a PSE value alone is not enough; if either is
        // absent, the line gives the interpolation's note as the reason.
        if (pse.interpolated.value && pse.interpolatedIllusion)
            line += "PSE " + FixedOrDash(pse.interpolated.value, 1) + Say(" px、錯視量 ", " px, illusion ") +
                    SignedOrDash(pse.interpolatedIllusion->pixels, 1) + " px (" +
                    SignedOrDash(pse.interpolatedIllusion->percent, 1) + " %)";
        else
            line += Say("PSE なし: ", "no PSE: ") + pse.interpolated.note;
        lines.push_back(line);
    }
    // Keeps the result from being empty, so the caller has a line to show even without a PSE.
    if (lines.empty())
        lines.push_back(Say("comp-length に沿った系列がないため、PSE はありません。", "No series along comp-length: no PSE."));
    return lines;
}

} // namespace mlstim
