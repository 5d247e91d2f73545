/*
 * Turns a finished Analysis into text: a table for the terminal, short PSE lines and sentences,
 * and the CSV summary files. TableAndSummaryFiles makes the table and the files side by side, and
 * the longer ones build their rows in parallel too; this works because the Analysis is only read
 * and each task writes to a text of its own. A missing number stays an empty optional until it is
 * spelled, as a dash in the table and as an empty cell in a CSV file. Series are named by what
 * tells them apart from the others shown with them, so a name depends on its company.
 */
#include "experiment/analysis_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "experiment/analysis_files.h"
#include "experiment/analysis_methods.h"
#include "experiment/csv.h"
#include "experiment/language.h"
#include "experiment/parallel_for.h"
#include "experiment/rating_scale.h"

namespace mlstim {

namespace {

// A number as printf spells it ("%.*f", "%+.*f", "%.10g"), at most 63
// characters: a number beyond 10^60 shows its first 63. fmt follows printf
// digit for digit in both builds (the browser's C++ library has no
// std::to_chars for doubles), and its compiled formats are fast enough for
// the summary files' some 10^6 numbers.
enum class Spelling { Fixed, SignedFixed, TenDigits };

// The decimals count for the two fixed spellings only; TenDigits ignores them.
std::string Spelled(double value, Spelling spelling, int decimals = 0)
{
    // format_to_n stops after 63 characters and returns the end of what it wrote, so the string is
    // built from that range and needs no terminating zero.
    char text[64];
    const auto spell = [&](const auto& format, auto... args) {
        return std::string(text, fmt::format_to_n(text, sizeof text - 1, format, args...).out);
    };
    switch (spelling) {
    case Spelling::Fixed:
        return spell(FMT_COMPILE("{:.{}f}"), value, decimals);
    case Spelling::SignedFixed:
        return spell(FMT_COMPILE("{:+.{}f}"), value, decimals);
    case Spelling::TenDigits:
        break;
    }
    return spell(FMT_COMPILE("{:.10g}"), value);
}

// The columns a text takes on a terminal: CJK characters, kana and
// full-width forms take two, everything else one.
std::size_t DisplayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence, and the mask below keeps its
        // payload bits. For 長 (E9 95 B7) the length is 3 and the mask 0x3F >> 2 = 0x0F, which
        // leaves 9; the two following bytes add six bits each, giving 0x9577, a character of two
        // columns.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
        // The test against the text's size keeps a character cut off at the end from being read
        // past it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Half-width katakana (0xFF61 to 0xFF9F) lie above 0x2E80 but take one column, hence the
        // exception. Codes from 0x1F000 on are counted as one column too.
        width += code >= 0x2E80 && !(code >= 0xFF61 && code <= 0xFF9F) && code < 0x1F000 ? 2 : 1;
        i += length;
    }
    return width;
}

// Pads by columns shown, not by bytes: "平均" is 6 bytes but 4 columns, so a width of 8 adds 4
// spaces. A text wider than the column is returned whole; the row then shifts, but no digit is
// lost.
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
    // The sizes are unsigned, so the comparison has to come before the subtraction: a text wider
    // than its column would otherwise wrap round to a huge pad.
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
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code need not be looked at.
    char digits[24];
    const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    line.append(length >= width ? 0 : width - length, ' ');
    line.append(digits, length);
}

std::string Signed(std::optional<double> value, int decimals)
{
    // A value that is infinite or not a number is shown like a missing one. Otherwise the sign is
    // always written: a score of 3 with no decimals becomes "+3".
    if (!value || !std::isfinite(*value))
        return "-";
    return Spelled(*value, Spelling::SignedFixed, decimals);
}

std::string Shown(const ConditionKey& condition, const std::vector<std::size_t>& varying)
{
    // Only the parameters that vary in this analysis are spelled out. The values shared by all
    // conditions would repeat on each row, so RatingsTable gives them once, on the line above the
    // table.
    std::string text = FigureKindText(condition.kind);
    for (const std::size_t i : varying)
        text += " " + std::string(Parameters[i].name) + "=" + std::to_string(condition.values[i]);
    return text;
}

// The widths of the conditions table's count columns: as wide as the
// largest count they show, plus the gap before it.
struct CountWidths {
    std::size_t n = 6;
    std::size_t category = 5;
};

CountWidths WidthsFor(const Analysis& analysis)
{
    // The pooled rows are enough to measure, since a participant's counts are part of them. A
    // largest n of 9999 has 4 digits and keeps the least width of 6; 12345 has 5 and widens the
    // column to 7.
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
    AppendPadded(text, Signed(summary.mean, 3), 8);
    AppendPadded(text, FixedOrDash(summary.sd, 3), 7);
    AppendPadded(text, FixedOrDash(summary.se, 3), 7);
    // Two optionals, two questions: the outer one says whether the row has this column, the inner
    // one whether there is a value. An empty outer one ends the row after SE; an empty inner one
    // prints a dash.
    if (scale)
        AppendPadded(text, Signed(*scale, 3), 8);
    text += '\n';
}

std::string IllusionText(const std::optional<Illusion>& illusion)
{
    // Without an illusion the text is empty, and the caller's line ends after its PSE. With one,
    // all four units keep their places, and millimetres or degrees that could not be worked out
    // show as a dash.
    if (!illusion)
        return "";
    std::string text = Say("錯視量 ", "illusion ") + Signed(illusion->pixels, 2) + " px, " +
                       Signed(illusion->percent, 2) + Say(" %（主線に対して）", " % of the main line");
    text += ", " + (illusion->millimetres ? Signed(illusion->millimetres, 2) + " mm" : std::string("- mm"));
    text += ", " + (illusion->degrees ? Signed(illusion->degrees, 3) + Say(" 度", " deg") : Say("- 度", "- deg"));
    return text;
}

std::string PseText(const PseResult& pse)
{
    // The three estimates of one PSE follow in a fixed order, the model, the interpolation and the
    // straight line. Each has its own "no PSE", because one may fail where another gives a value.
    const std::string none = Say("PSE なし", "no PSE");
    std::string text = Say("    モデル（累積プロビット）: ", "    model (cumulative probit): ");
    if (pse.probit.pse)
        text += "PSE " + FixedOrDash(pse.probit.pse->value, 2) + " px, 95 % CI [" +
                FixedOrDash(pse.probit.pse->ciLow, 2) + ", " + FixedOrDash(pse.probit.pse->ciHigh, 2) + "]" +
                Say("（プロファイル尤度）; ", " (profile likelihood); ") + IllusionText(pse.probitIllusion);
    else
        text += none;
    // The fit is tested apart from the PSE: a model that was fitted but gave no PSE still shows
    // its slope and deviance, and the failure after them tells why.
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
    // The equation and the note share one pair of brackets. The slope carries its own sign, so an
    // intercept of -4.2 and a slope of 0.021 read "score = -4.2000 +0.02100 x length".
    if (pse.leastSquares.slope)
        text += Say(" (評定値 = ", " (score = ") + FixedOrDash(pse.leastSquares.intercept, 4) + " " +
                Signed(pse.leastSquares.slope, 5) + Say(" × 長さ", " x length");
    // The note continues the bracket that the equation opened, or opens one itself when there is
    // no slope. The condition for the closing bracket below must stay the union of these two
    // cases, or the brackets no longer pair.
    if (!pse.leastSquares.pse.note.empty())
        text += std::string(pse.leastSquares.slope ? "; " : " (") + pse.leastSquares.pse.note;
    if (pse.leastSquares.slope || !pse.leastSquares.pse.note.empty())
        text += ")";
    return text + "\n";
}

std::string FixedValuesText(const Series& series, const std::vector<std::size_t>& varying)
{
    // Lists what the series holds fixed among the parameters that vary in the analysis. The first
    // condition can speak for all, because a series' conditions differ only in its own parameter;
    // the series must have at least one condition.
    std::string text;
    for (const std::size_t i : varying) {
        if (i == series.parameter)
            continue;
        text += (text.empty() ? "" : " ") + std::string(Parameters[i].name) + "=" +
                std::to_string(series.conditions.front().values[i]);
    }
    return text;
}

std::string SessionsText(const Analysis& analysis)
{
    std::string text;
    for (const SessionInfo& session : analysis.sessions) {
        // Without a sidecar there is no record of the planned trials or of the end, so such a
        // session is never called unfinished; it is named below for its missing mm and degrees. A
        // finished session with a sidecar adds no line.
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

std::string ViewingText(const Viewing& viewing)
{
    // The order of the tests matters: one pitch and one distance can be stated only after both
    // disagreement and missing records have been ruled out. The last sentence therefore speaks for
    // all sessions; a distance that is not set shows there as a dash.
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

std::string Cell(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace

std::string FixedOrDash(std::optional<double> value, int decimals)
{
    // The same rule for missing and non-finite values as in Signed, but without a plus sign, for
    // lengths, spreads and other figures where the sign says nothing.
    if (!value || !std::isfinite(*value))
        return "-";
    return Spelled(*value, Spelling::Fixed, decimals);
}

std::string CsvNumber(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return "";
    // Rounding residue such as 3e-17 from a sum that should cancel is written as a plain 0. This
    // is wrong for p-values, where a tiny number has a meaning, so those go through CsvPValue.
    if (std::fabs(*value) < 1e-9)
        return "0";
    return Spelled(*value, Spelling::TenDigits);
}

std::string CsvPValue(std::optional<double> p)
{
    // Has no cut-off near zero: a p of 2e-12 is written as 2e-12, where CsvNumber would write 0.
    if (!p || !std::isfinite(*p))
        return "";
    return Spelled(*p, Spelling::TenDigits);
}

void AppendIllusionColumns(std::vector<std::string>& header)
{
    // Adds 4 units x 3 columns = 12. GroupCsv fills them by position, with one call of its
    // interval helper per unit in this order, and skips all 12 on the paired row; a change here
    // must be made in both places.
    for (const char* unit : {"px", "percent", "mm", "deg"}) {
        header.push_back(std::string("illusion-") + unit);
        header.push_back(std::string("illusion-") + unit + "-ci-low");
        header.push_back(std::string("illusion-") + unit + "-ci-high");
    }
}

std::string ParameterWords(const Parameter& parameter)
{
    // The English words are the description up to its first semicolon. Where it has none, find
    // returns npos and substr takes the whole description.
    return Say(parameter.caption, parameter.description.substr(0, parameter.description.find(';')));
}

std::vector<std::size_t> VaryingParameters(const Analysis& analysis)
{
    // Comparing with the first condition is enough: if two conditions differ in a parameter, at
    // least one of them differs from the first. Without conditions the inner loop does not run, so
    // front() is not called on an empty list. The result is in ascending order of index.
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
    // The kind comes first, then the parameters in which another series of that kind in the figure
    // has a different value. Two series of one kind with a parameter at 20 and at 40 get that
    // value in their names; either of them alone is named by its kind. The same series can thus
    // have different names in different figures. The figure may contain the series itself, which
    // does not differ from itself.
    std::string name = FigureKindText(series.series.Kind());
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (i == series.series.parameter)
            continue;
        for (const SeriesResult& other : figure) {
            if (other.series.Kind() == series.series.Kind() &&
                other.series.conditions.front().values[i] != series.series.conditions.front().values[i]) {
                name += " " + std::string(Parameters[i].name) + "=" +
                        std::to_string(series.series.conditions.front().values[i]);
                // One differing series is enough; without the break the parameter would be added
                // once for each of them.
                break;
            }
        }
    }
    return name;
}

namespace {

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
    // The summary files put this ID on the pooled rows, so the rows of a participant with the same
    // ID look like them. The line warns the reader of that.
    if (analysis.participants.contains(PooledParticipant))
        text += Say("参加者 ID「all」は、集計ファイルで全員をまとめた行の ID と同じです。\n",
                    "A participant's ID is 'all', as the summary files label the pooled rows.\n");
    // Both returns for an analysis without conditions must stay above the code that takes the
    // first condition's values. This one announces results that follow, which AnalysisTable
    // appends after this text.
    if (analysis.conditions.empty() && !analysis.methods.estimates.empty())
        return text + Say("評定はありません。測定法ごとの結果は次のとおりです。\n",
                          "No ratings: the results of the other methods follow.\n");
    if (analysis.conditions.empty())
        return text + Say("分析する評定がありません。\n", "No ratings to analyse.\n");

    text += ViewingText(analysis.viewing);

    const std::vector<std::size_t> varying = VaryingParameters(analysis);
    // Collects the complement of the varying parameters. Since none of these differs between
    // conditions, the first condition's values hold for all.
    std::string common;
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        if (std::find(varying.begin(), varying.end(), i) == varying.end())
            common += " " + std::string(Parameters[i].name) + "=" +
                      std::to_string(analysis.conditions.front().condition.values[i]);
    }
    // Participants' rows are indented by two more columns than the conditions', hence 4 instead of
    // 2. size() counts bytes, which for UTF-8 is never less than the columns shown, so the name
    // column can come out too wide but not too narrow.
    std::size_t nameWidth = 12;
    std::vector<std::string> names;
    for (const ConditionResult& condition : analysis.conditions) {
        names.push_back(Shown(condition.condition, varying));
        nameWidth = std::max(nameWidth, names.back().size() + 2);
    }
    for (const std::string& participant : analysis.participants)
        nameWidth = std::max(nameWidth, participant.size() + 4);
    const CountWidths widths = WidthsFor(analysis);

    text += Say("\n条件: 平均評定値 +3（大いに長い）.. -3（大いに短い）。全参加者の評定をまとめた行の後に、\n"
                "参加者ごとの行。SD は n - 1 で割り、SE = SD / √n。n < 2 では「-」。\n",
                "\nConditions: mean score +3 (大いに長い) .. -3 (大いに短い); every participant's ratings pooled, then\n"
                "each participant alone. SD with n - 1, SE = SD / sqrt(n); \"-\" where n < 2.\n");
    if (!common.empty())
        text += Say("全条件に共通:", "All conditions:") + common + "\n";
    text += "  " + Padded(Say("条件", "condition"), nameWidth, false) + Padded("n", widths.n);
    for (const RatingCategory& category : RatingScale)
        text += Padded(Signed(category.score, 0), widths.category);
    text += Padded(Say("平均", "mean"), 8) + Padded("SD", 7) + Padded("SE", 7) + Padded(Say("尺度値", "scale"), 8) + "\n";
    // One call builds a condition's pooled row and its participants' rows together, so these stay
    // directly below it even though conditions are worked on at the same time. names[j] was filled
    // beforehand and is only read here.
    AppendInParallel(text, analysis.conditions.size(), [&](std::size_t j, std::string& rows) {
        const ConditionResult& condition = analysis.conditions[j];
        AppendCountsRow(rows, names[j], condition.counts, condition.summary,
                        std::make_optional(condition.scaleValue), nameWidth, widths);
        // With a single participant the rows would repeat the pooled ones figure for figure. They
        // are left out, and a line below the table says whose the rows are.
        if (analysis.participants.size() > 1) {
            for (const auto& [participant, figures] : condition.byParticipant)
                AppendCountsRow(rows, "  " + participant, figures.first, figures.second, std::nullopt, nameWidth,
                                widths);
        }
    });
    if (analysis.participants.size() == 1)
        text += Say("  （参加者は 1 人: 各行はその参加者のもの）\n", "  (one participant: the rows are that participant's)\n");
    // The index r means the same category in RatingScale and in byRating. A category counts as
    // unused only if its sum over all conditions is zero, not if it is missing from some of them.
    for (std::size_t r = 0; r < RatingScale.size(); ++r) {
        std::int64_t used = 0;
        for (const ConditionResult& condition : analysis.conditions)
            used += condition.counts.byRating[r];
        if (used == 0)
            text += Say("  一度も使われなかったカテゴリ: ", "  Never used: ") + std::string(RatingScale[r].wording) + " (" +
                    Signed(RatingScale[r].score, 0) + ")\n";
    }

    text += Say("\n系列範疇法（カテゴリ判断の法則、分散はすべて等しい、Guilford の手続き。単位: 共通の分散）。\n",
                "\nSuccessive categories (law of categorical judgment, equal dispersions, Guilford's procedure;\n"
                "unit: the common dispersion). ") +
            ProportionRule() + Say("。", ". ") + analysis.scale.origin + Say("。\n  境界:", ".\n  boundaries:");
    // Numbered from 1 at the low end: boundaries[0] is shown as 1 and lies above the lowest
    // category. A boundary without a value keeps its number and shows a dash.
    for (std::size_t k = 0; k < analysis.scale.boundaries.size(); ++k)
        text += " " + std::to_string(k + 1) + ":" + Signed(analysis.scale.boundaries[k], 3);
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
        // The series is named against all pooled series along the same parameter, itself included.
        // Series along other parameters are kept out, since their first conditions would bring
        // differences into the name that do not matter here.
        std::vector<SeriesResult> figure;
        for (const SeriesResult& other : analysis.series) {
            if (other.series.parameter == series.series.parameter)
                figure.push_back(other);
        }
        const Parameter& parameter = Parameters[series.series.parameter];
        const std::string name = SeriesName(series, figure);
        text += Say("\n  " + name + "、" + std::string(parameter.name) + "（" + ParameterWords(parameter) + "）に沿った系列",
                    "\n  " + name + " along " + std::string(parameter.name) + " (" + ParameterWords(parameter) + ")");
        // The name tells only series of one kind apart. This adds the fixed values of all
        // parameters that vary in the analysis, also those that differ between kinds only, so a
        // value may stand in both.
        const std::string fixed = FixedValuesText(series.series, varying);
        if (!fixed.empty())
            text += ", " + fixed;
        text += "\n    " + Padded(std::string(parameter.name), 16, false) + Padded("n", widths.n) +
                Padded(Say("平均", "mean"), 8) + Padded("SD", 7) + Padded("SE", 7) + "\n";
        // points and summaries run in step: entry i of each belongs to the same condition.
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            const ScoreSummary& summary = series.summaries[i];
            text += "    " + Padded(FixedOrDash(series.points[i].x, 0), 16, false) +
                    Padded(std::to_string(summary.n), widths.n) + Padded(Signed(summary.mean, 3), 8) +
                    Padded(FixedOrDash(summary.sd, 3), 7) + Padded(FixedOrDash(summary.se, 3), 7) + "\n";
        }
        if (series.points.size() < 2)
            text += Say("    （評定のある点が 1 つだけ: 傾向なし）\n", "    (one rated point only: no trend)\n");
        // Only series along the comparison's length carry a PSE; for the others the table of
        // points is all there is.
        if (series.pse)
            text += Say("    PSE（主線 " + std::to_string(series.pse->mainLength) + " px と同じ長さに見える比較刺激の長さ）:\n",
                        "    PSE (comparison length looking as long as the main line, " +
                            std::to_string(series.pse->mainLength) + " px):\n") +
                    PseText(*series.pse);
    }
    if (analysis.participants.size() > 1) {
        text += Say("\n参加者ごとの PSE:\n", "\nPSEs per participant:\n");
        // Worked out before the rows are made, because a series without a PSE adds no text and the
        // parallel calls would otherwise have to share a flag to tell that all were silent.
        const bool any = std::any_of(analysis.participantSeries.begin(), analysis.participantSeries.end(),
                                     [](const SeriesResult& series) { return series.pse.has_value(); });
        AppendInParallel(text, analysis.participantSeries.size(), [&](std::size_t i, std::string& rows) {
            const SeriesResult& series = analysis.participantSeries[i];
            if (!series.pse)
                return;
            const std::string fixed = FixedValuesText(series.series, varying);
            // The participant is read without a test: an entry of participantSeries must have one,
            // unlike the pooled series, where it is empty.
            rows += "  " + *series.participant + ", " + FigureKindText(series.series.Kind()) +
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
            text += "  " + GroupSeriesName(analysis, group) + ": n = " + std::to_string(group.participants.size());
            // Without statistics the line ends after n, and the reason comes from GroupSentences
            // further down. With statistics but no interval, the text on the missing spread stands
            // in the interval's place.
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
        if (analysis.comparison)
            for (const auto& [participant, why] : analysis.comparison->leftOut)
                text += Say("  比較から除外: ", "  left out of the comparison: ") + participant + " (" + why + ")\n";
        for (const std::string& sentence : GroupSentences(analysis))
            text += "  " + sentence + "\n";
    }
    if (std::none_of(analysis.series.begin(), analysis.series.end(),
                     [](const SeriesResult& series) { return series.pse.has_value(); }))
        text += Say("\ncomp-length に沿った系列がないため、PSE はありません。\n", "\nNo series along comp-length: no PSE.\n");
    return text;
}

} // namespace

std::string AnalysisTable(const Analysis& analysis, const std::vector<std::string>& files)
{
    // The order is part of the wording: for an analysis without ratings, RatingsTable ends by
    // saying that the other methods' results follow.
    return RatingsTable(analysis, files) + MethodsTable(analysis);
}

std::vector<std::string> PseLines(const Analysis& analysis, const std::optional<std::string>& participant)
{
    // No participant means the pooled series. The comparison in the loop covers both cases, since
    // two empty optionals are equal and an empty one never equals an ID.
    const std::vector<SeriesResult>& all = participant ? analysis.participantSeries : analysis.series;
    std::vector<SeriesResult> pseSeries;
    for (const SeriesResult& series : all) {
        if (series.participant == participant && series.pse)
            pseSeries.push_back(series);
    }
    std::vector<std::string> lines;
    // Names are made against the selected series only, so a single one is called by its kind
    // alone. The PSE on these lines is the interpolated one, and its note takes its place where
    // there is none.
    for (const SeriesResult& series : pseSeries) {
        std::string line = SeriesName(series, pseSeries) + ": ";
        const PseResult& pse = *series.pse;
        if (pse.interpolated.value && pse.interpolatedIllusion)
            line += "PSE " + FixedOrDash(pse.interpolated.value, 1) + Say(" px、錯視量 ", " px, illusion ") +
                    Signed(pse.interpolatedIllusion->pixels, 1) + " px (" +
                    Signed(pse.interpolatedIllusion->percent, 1) + " %)";
        else
            line += Say("PSE なし: ", "no PSE: ") + pse.interpolated.note;
        lines.push_back(line);
    }
    // The result is never empty: with no series to show, one line says so, and a caller can print
    // the lines without a test of its own.
    if (lines.empty())
        lines.push_back(Say("comp-length に沿った系列がないため、PSE はありません。", "No series along comp-length: no PSE."));
    return lines;
}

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
    AppendCsvLine(csv, header);

    const auto row = [](std::string& text, std::string_view condition, const std::string& participant,
                        const CategoryCounts& counts, const ScoreSummary& summary, std::optional<double> scale) {
        // The cells must follow the header's order: participant, kind, one per parameter, n, one
        // count per category and the four figures. A column added to the header needs its cell
        // here, on pooled and participants' rows alike.
        CsvLineWriter line(text);
        line << participant;
        // The key arrives as finished CSV text. The number tells how many cells it holds, the kind
        // and one per parameter, and must change together with the code that builds the key.
        line.joined(condition, 1 + Parameters.size());
        line << summary.n;
        for (const std::int64_t count : counts.byRating)
            line << count;
        for (const auto value : {summary.mean, summary.sd, summary.se, scale})
            line << CsvNumber(value);
    };
    AppendInParallel(csv, analysis.conditions.size(), [&](std::size_t i, std::string& text) {
        const ConditionResult& condition = analysis.conditions[i];
        // The condition's cells, the same on each of its rows.
        std::string key;
        // Only the kind goes through AppendCsvCell; the values are integers, whose digits and sign
        // need no quoting.
        AppendCsvCell(key, FigureKindText(condition.condition.kind));
        for (const std::int32_t value : condition.condition.values)
            key.append(",").append(std::to_string(value));
        row(text, key, PooledParticipant, condition.counts, condition.summary, condition.scaleValue);
        // The scale value belongs to the pooled ratings, so a participant's row passes none and
        // its last cell stays empty.
        for (const auto& [participant, figures] : condition.byParticipant)
            row(text, key, participant, figures.first, figures.second, std::nullopt);
    });
    return csv;
}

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
    AppendCsvLine(csv, header);

    // Writes three rows for a series with a PSE, one per method, and nothing for a series without.
    // The target is a parameter so that the pooled series can go straight into the file and the
    // participants' into the texts of the parallel calls.
    const auto rows = [](std::string& csv, const SeriesResult& series) {
        if (!series.pse)
            return;
        // The series' cells, the same on each of its rows: who, the kind,
        // the varying parameter and the others' values.
        std::string first;
        AppendCsvCell(first, series.participant.value_or(PooledParticipant));
        first += ',';
        AppendCsvCell(first, FigureKindText(series.series.Kind()));
        first += ',';
        AppendCsvCell(first, Parameters[series.series.parameter].name);
        for (std::size_t i = 0; i < Parameters.size(); ++i) {
            // The comma is written for the varying parameter as well, whose cell stays empty as
            // its values run along the series. Each row thus has 3 + Parameters.size() leading
            // cells, the number given to joined below.
            first += ',';
            if (i != series.series.parameter)
                first += std::to_string(series.series.conditions.front().values[i]);
        }
        // The series' ratings summed over its points. All three rows show the same n, whichever
        // estimate they give.
        std::int64_t n = 0;
        for (const SeriesPoint& point : series.points)
            n += point.n;
        const PseResult& pse = *series.pse;
        struct Fit {
            std::optional<double> ciLow, ciHigh, slope, intercept, deviance, df, p;
        };
        const auto row = [&](const char* method, const PseEstimate& estimate, const std::optional<Illusion>& illusion,
                             const Fit& fit) {
            CsvLineWriter line(csv);
            line.joined(first, 3 + Parameters.size());
            line << method << static_cast<std::int64_t>(series.points.size()) << n;
            // The same cells are written for each method, and a figure the method does not have is
            // an empty optional and so an empty cell. The p-value is written apart from the loop
            // to keep tiny values from turning into 0.
            for (const auto value : {estimate.value, fit.ciLow, fit.ciHigh, fit.slope, fit.intercept, fit.deviance,
                                     fit.df})
                line << CsvNumber(value);
            line << CsvPValue(fit.p);
            // pixels is always set in an illusion, while the other three units may be missing by
            // themselves. The first item is given its type so that the list has one element type.
            for (const auto value : {std::optional<double>(illusion ? std::optional(illusion->pixels) : std::nullopt),
                                     illusion ? illusion->percent : std::nullopt,
                                     illusion ? illusion->millimetres : std::nullopt,
                                     illusion ? illusion->degrees : std::nullopt})
                line << CsvNumber(value);
            line << estimate.note;
        };
        // The model first: it is the PSE to report.
        Fit model;
        PseEstimate modelPse;
        // Fit, PSE and failure are copied independently: a fit without a PSE fills slope,
        // deviance, df and p, leaves the PSE and its interval empty and carries the reason in the
        // note.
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
        // The interpolation fits no curve, so the empty braces leave its interval, slope,
        // intercept and test cells empty.
        row("interpolation", pse.interpolated, pse.interpolatedIllusion, {});
        Fit line;
        line.slope = pse.leastSquares.slope;
        line.intercept = pse.leastSquares.intercept;
        row("linear", pse.leastSquares.pse, pse.leastSquaresIllusion, line);
    };
    // The pooled series are written first and in sequence, the participants' after them in
    // parallel, as there can be many more of those.
    for (const SeriesResult& series : analysis.series)
        rows(csv, series);
    AppendInParallel(csv, analysis.participantSeries.size(), [&](std::size_t i, std::string& text) {
        rows(text, analysis.participantSeries[i]);
    });
    return csv;
}

std::string BoundariesCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    AppendCsvLine(csv, {"boundary", "below-score", "above-score", "value", "origin", "method", "series"});
    for (std::size_t k = 0; k < analysis.scale.boundaries.size(); ++k) {
        // Boundary k + 1 lies above the k + 1 lowest categories, the lowest
        // being score -3.
        const auto below = static_cast<std::int64_t>(k) - 3;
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
        // The group's index points into the pooled series, and that series must have a PSE result,
        // since it is read here without a test.
        const ProbitResult& probit = analysis.series[group.series].pse->probit;
        // Indices 2 and 3 hold the model's boundaries 3 and 4, the two sides of rating 4, "same
        // length". Without both there is no middle to put the 0 at, so the series gets no rows.
        if (!probit.fit || !probit.fit->boundaries[2] || !probit.fit->boundaries[3])
            continue;
        // With these boundaries at -0.4 and 0.6 the middle is 0.1. The subtraction below turns the
        // scale: k = 2 takes index 3 and gives 0.1 - 0.6 = -0.5, k = 3 takes index 2 and gives 0.1
        // + 0.4 = 0.5, so the category lies evenly around 0.
        const double middle = (*probit.fit->boundaries[2] + *probit.fit->boundaries[3]) / 2;
        for (std::size_t k = 0; k < 6; ++k) {
            const auto below = static_cast<std::int64_t>(k) - 3;
            // Index 5 - k is the model's boundary 6 - k, the counterpart of the classic boundary k
            // + 1. An outer boundary the model does not have leaves its value empty, but the row
            // is still written.
            const std::optional<double> model = probit.fit->boundaries[5 - k];
            AppendCsvLine(csv, {Cell(static_cast<std::int64_t>(k + 1)), Cell(below), Cell(below + 1),
                                CsvNumber(model ? std::optional(middle - *model) : std::nullopt), origin, "probit",
                                GroupSeriesName(analysis, group)});
        }
    }
    return csv;
}

std::string GroupCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    std::vector<std::string> header{"test", "kind", "versus", "n", "mean-pse", "sd", "se", "ci-low", "ci-high", "t",
                                    "df", "p", "dz"};
    AppendIllusionColumns(header);
    for (const char* name : {"left-out", "left-out-participants", "note"})
        header.emplace_back(name);
    AppendCsvLine(csv, header);

    // Adds five cells, and four more where the sample's own test is wanted. A sample without
    // statistics adds the same number of empty cells, so the columns after them stay in place.
    const auto figures = [](std::vector<std::string>& cells, const SampleResult& sample, bool test) {
        const auto& s = sample.statistics;
        for (const auto value : {s ? std::optional(s->mean) : std::nullopt, s ? std::optional(s->sd) : std::nullopt,
                                 s ? std::optional(s->se) : std::nullopt, s ? s->ciLow : std::nullopt,
                                 s ? s->ciHigh : std::nullopt})
            cells.push_back(CsvNumber(value));
        if (!test)
            return;
        cells.push_back(CsvNumber(s ? s->t : std::nullopt));
        cells.push_back(CsvNumber(s ? std::optional(s->df) : std::nullopt));
        cells.push_back(CsvPValue(s ? s->p : std::nullopt));
        cells.push_back(CsvNumber(s ? s->dz : std::nullopt));
    };
    // Adds exactly three cells, mean and interval limits, also when the sample is missing, as it
    // may be for millimetres and degrees.
    const auto interval = [](std::vector<std::string>& cells, const std::optional<SampleResult>& sample) {
        const SampleStatistics* s = sample && sample->statistics ? &*sample->statistics : nullptr;
        for (const auto value : {s ? std::optional(s->mean) : std::nullopt, s ? s->ciLow : std::nullopt,
                                 s ? s->ciHigh : std::nullopt})
            cells.push_back(CsvNumber(value));
    };
    const auto leftOut = [](std::vector<std::string>& cells,
                            const std::vector<std::pair<std::string, std::string>>& participants,
                            const SampleResult& sample) {
        // The IDs share one cell, joined by semicolons. The reasons are not written here; the
        // table gives them beside each participant.
        std::string names;
        for (const auto& [participant, why] : participants)
            names += (names.empty() ? "" : ";") + participant;
        cells.push_back(Cell(static_cast<std::int64_t>(participants.size())));
        cells.push_back(names);
        std::string note;
        // The note tells why figures are missing: the failure where there are no statistics at
        // all, or the missing spread where there is a mean but no interval.
        if (sample.failure)
            note = GroupFailureText(*sample.failure);
        else if (sample.statistics && !sample.statistics->ciLow)
            note = NoSpreadText();
        cells.push_back(note);
    };
    for (const GroupSeries& group : analysis.group) {
        std::vector<std::string> cells{"one-sample", GroupSeriesName(analysis, group), "",
                                       Cell(static_cast<std::int64_t>(group.participants.size()))};
        // The PSEs' mean, spread and interval; the test is the illusion's
        // (the PSE against the main line's length).
        figures(cells, group.pse, false);
        const auto& s = group.illusionPixels.statistics;
        cells.push_back(CsvNumber(s ? s->t : std::nullopt));
        cells.push_back(CsvNumber(s ? std::optional(s->df) : std::nullopt));
        cells.push_back(CsvPValue(s ? s->p : std::nullopt));
        cells.push_back(CsvNumber(s ? s->dz : std::nullopt));
        interval(cells, group.illusionPixels);
        interval(cells, group.illusionPercent);
        interval(cells, group.illusionMillimetres);
        interval(cells, group.illusionDegrees);
        leftOut(cells, group.leftOut, group.pse);
        AppendCsvLine(csv, cells);
    }
    if (analysis.comparison) {
        const GroupComparison& comparison = *analysis.comparison;
        std::vector<std::string> cells{"paired", GroupSeriesName(analysis, analysis.group[comparison.first]),
                                       GroupSeriesName(analysis, analysis.group[comparison.second]),
                                       Cell(static_cast<std::int64_t>(comparison.participants.size()))};
        // The paired row puts the mean difference and its interval under the columns of the PSE,
        // and here the test is the difference's own.
        figures(cells, comparison.difference, true);
        // Passes over the 12 illusion columns with empty cells, so that the three cells for those
        // left out land under their headings. The number is that of AppendIllusionColumns.
        cells.resize(cells.size() + 12);
        leftOut(cells, comparison.leftOut, comparison.difference);
        AppendCsvLine(csv, cells);
    }
    return csv;
}

std::string PValueCell(double p)
{
    // The limit is tested on the unrounded value, so 0.0004 gives "< .001" and not ".000". Above
    // it the leading zero is dropped, 0.0234 becoming ".023", while 1 stays "1.000".
    if (p < 0.001)
        return "< .001";
    const std::string digits = Spelled(p, Spelling::Fixed, 3);
    return digits.starts_with("0") ? digits.substr(1) : digits;
}

std::string PValueText(double p)
{
    const std::string cell = PValueCell(p);
    // PValueCell brings its own "<" for the smallest values, so the equals sign is added only to
    // the others: "p < .001" but "p = .023".
    return cell.starts_with("<") ? "p " + cell : "p = " + cell;
}

std::string GroupSeriesName(const Analysis& analysis, const GroupSeries& group)
{
    // The figure is made of all series in the group part, whatever is being written, so a series
    // bears the same name in the table, the CSV files and the sentences.
    std::vector<SeriesResult> figure;
    for (const GroupSeries& other : analysis.group)
        figure.push_back(analysis.series[other.series]);
    return SeriesName(analysis.series[group.series], figure);
}

std::vector<std::string> GroupSentences(const Analysis& analysis)
{
    std::vector<std::string> sentences;
    // ", 95 % CI [a, b], t(df) = t, p < .001, dz = d", the signs flipped
    // when the difference is stated the other way round.
    const auto figures = [](const SampleStatistics& s, double sign) {
        // Japanese lists them inside the brackets that follow, English
        // after commas.
        const std::string comma = Say("、", ", ");
        // The text then ends here: an interval and a test both need a spread. Below, the upper
        // limit is read on the strength of the lower one, so the two must be set together.
        if (!s.ciLow)
            return Say("", ", ") + NoSpreadText();
        // Turning the difference round negates the limits and also swaps them: [-5, -1] becomes
        // [1, 5]. Negating them in place would give an interval whose lower end is the larger.
        const double low = sign > 0 ? *s.ciLow : -*s.ciHigh;
        const double high = sign > 0 ? *s.ciHigh : -*s.ciLow;
        std::string text = Say("", ", ") + "95 % CI [" + FixedOrDash(low, 1) + ", " + FixedOrDash(high, 1) + "]";
        // p and dz are read without a test of their own, so a sample that has t must have them
        // too. t and dz change sign with the difference; p is kept as it is.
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
        const std::string name = GroupSeriesName(analysis, group);
        const std::string n = std::to_string(group.participants.size());
        // Statistics and failure are alternatives: where the first is missing the second is read
        // untested. The loop goes on, so one series without figures does not cost the others their
        // sentences.
        if (!group.illusionPixels.statistics) {
            sentences.push_back(name + Say(": 集団の値なし（", ": no group figures (") +
                                GroupFailureText(*group.illusionPixels.failure) + Say("; n = ", "; n = ") + n +
                                leftOutText(group.leftOut.size()) + Say("）", ")"));
            continue;
        }
        const SampleStatistics& s = *group.illusionPixels.statistics;
        const std::string percent =
            group.illusionPercent.statistics ? Signed(group.illusionPercent.statistics->mean, 1) : "-";
        sentences.push_back(Say(name + ": 錯視量 " + Signed(s.mean, 1) + " px（主線の " + percent + " %、" +
                                    figures(s, 1) + "、n = " + n + leftOutText(group.leftOut.size()) + "）",
                                name + ": the illusion was " + Signed(s.mean, 1) + " px (" + percent +
                                    " % of the main line)" + figures(s, 1) + " (n = " + n +
                                    leftOutText(group.leftOut.size()) + ")"));
    }
    if (analysis.comparison) {
        const GroupComparison& comparison = *analysis.comparison;
        std::string first = GroupSeriesName(analysis, analysis.group[comparison.first]);
        std::string second = GroupSeriesName(analysis, analysis.group[comparison.second]);
        const std::string n = std::to_string(comparison.participants.size());
        if (!comparison.difference.statistics) {
            sentences.push_back(first + " - " + second + Say(": 対応のある比較なし（", ": no paired comparison (") +
                                GroupFailureText(*comparison.difference.failure) + "; n = " + n + Say("）", ")"));
        } else {
            const SampleStatistics& s = *comparison.difference.statistics;
            // The sentence is worded so that its amount is not negative. With a mean difference of
            // -4.2 the two names change places, and the second figure is said to be judged longer
            // by 4.2 px. A mean of exactly 0 keeps the order.
            const double sign = s.mean < 0 ? -1 : 1;
            if (sign < 0)
                std::swap(first, second);
            const std::string amount = FixedOrDash(sign * s.mean, 1);
            // The sign goes along, so that interval, t and dz match the names as they now stand.
            const std::string rest = figures(s, sign);
            sentences.push_back(Say(first + " の図形は " + second + " の図形より " + amount + " px 長く判断された（" + rest +
                                        "、対応のある t 検定、n = " + n + "）",
                                    "the " + first + " figure was judged longer than the " + second + " figure by " +
                                        amount + " px" + rest + " (paired t-test, n = " + n + ")"));
        }
    }
    return sentences;
}

std::string SessionsCsv(const Analysis& analysis)
{
    std::string csv(CsvByteOrderMark);
    AppendCsvLine(csv, {"file", "participant", "plan", "ratings", "withdrawn", "trials", "finished", "pixel-pitch-mm",
                        "viewing-distance-cm"});
    for (const SessionInfo& session : analysis.sessions) {
        std::string participants;
        // A file can hold more than one participant's rows, so the IDs are joined into one cell by
        // semicolons.
        for (const std::string& participant : session.participants)
            participants += (participants.empty() ? "" : ";") + participant;
        // Without a sidecar the trials and the finish are unknown, and their cells stay empty
        // instead of saying 0 or "no".
        AppendCsvLine(csv, {session.file, participants, session.plan, Cell(session.ratings), Cell(session.withdrawn),
                            session.hasSidecar ? Cell(static_cast<std::int64_t>(session.trials)) : "",
                            session.hasSidecar ? (session.finished ? "yes" : "no") : "",
                            CsvNumber(session.viewing.pixelPitchMm), CsvNumber(session.viewing.viewingDistanceCm)});
    }
    return csv;
}

std::vector<SummaryFile> SummaryFiles(const Analysis& analysis)
{
    using Maker = std::string (*)(const Analysis&);
    std::vector<std::pair<const char*, Maker>> makers = {{ConditionsFileName, ConditionsCsv},
                                                         {SeriesFileName, SeriesCsv},
                                                         {GroupFileName, GroupCsv},
                                                         {BoundariesFileName, BoundariesCsv},
                                                         {SessionsFileName, SessionsCsv}};
    // The files of the other methods come only with estimates of such methods, so ratings alone
    // give five files and an analysis with estimates eight.
    if (!analysis.methods.estimates.empty()) {
        makers.emplace_back(MethodsFileName, MethodsCsv);
        makers.emplace_back(MethodsGroupFileName, MethodsGroupCsv);
        makers.emplace_back(MethodsComparisonFileName, MethodsComparisonCsv);
    }
    // Each file is made on its own: the long ones share the cores among
    // their rows as well, and the short ones are done while they are.
    std::vector<SummaryFile> files(makers.size());
    ParallelFor(makers.size(), [&](std::size_t i, std::size_t) {
        files[i] = {makers[i].first, makers[i].second(analysis)};
    });
    return files;
}

AnalysisTexts TableAndSummaryFiles(const Analysis& analysis, const std::vector<std::string>& files)
{
    AnalysisTexts texts;
    // The two tasks write different members of texts, so they need no lock between them. As both
    // refer to this local object, ParallelFor must not return before both are done.
    ParallelFor(2, [&](std::size_t i, std::size_t) {
        if (i == 0)
            texts.table = AnalysisTable(analysis, files);
        else
            texts.summaries = SummaryFiles(analysis);
    });
    return texts;
}

} // namespace mlstim
