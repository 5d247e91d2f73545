/*
 * Turns an analysis into one HTML page with its style sheet embedded and its plots inlined as SVG.
 * ReportHtml builds the page front to back in a single string from sections that are returned or,
 * for the participants' table, appended. Table cells and sentences travel as plain text and are
 * escaped where they enter the markup, while the style sheet and the SVG elements go in as markup.
 * A plot's method field decides which section shows it. Tables with a row per person share one
 * size limit, beyond which a paragraph names the summary file instead. The statistics come ready
 * from the analysis; the code here mostly decides what stands in for an absent one.
 */
#include "experiment/report/report_html.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "experiment/analysis/analysis_files.h"
#include "experiment/design/figure_words.h"
#include "experiment/report/answer.h"
#include "experiment/report/method_outputs.h"
#include "experiment/report/numbers.h"
#include "experiment/report/names.h"
#include "experiment/report/sentences.h"
#include "experiment/report/summary_files.h"
#include "language/language.h"
#include "experiment/base/parallel_for.h"

namespace mlstim {

// Appends to what out already holds. The four characters searched for are ASCII, and no byte of a
// multi-byte UTF-8 character equals one of them, so Japanese text passes through byte for byte. An
// apostrophe is left as it is, so the result fits element content and double-quoted attributes,
// but not single-quoted ones.
void AppendHtmlEscaped(std::string& out, std::string_view text)
{
    // Runs without a character to escape go in whole.
    for (std::size_t from = 0; from < text.size();) {
        // For "a<b" the first pass finds 1, appends "a" and "&lt;" and goes on from 2; the second
        // finds nothing, appends "b" and leaves the loop. Text ending in a special character
        // leaves through the loop condition instead, and empty text never enters.
        const std::size_t special = text.find_first_of("&<>\"", from);
        out.append(text.substr(from, special == std::string_view::npos ? std::string_view::npos : special - from));
        if (special == std::string_view::npos)
            break;
        switch (text[special]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // The search stops at four characters and three have their own case, so this one is the
        // double quote. A character added to the search needs its own case here, or it would come
        // out as a quote.
        default: out += "&quot;"; break;
        }
        from = special + 1;
    }
}

std::string HtmlEscaped(std::string_view text)
{
    std::string out;
    // The escaped text is at least as long as the input, so this is a lower bound: text with
    // nothing to escape needs no further allocation.
    out.reserve(text.size());
    AppendHtmlEscaped(out, text);
    return out;
}

namespace {

// For sentences set straight into markup. They do need it: the basis of the constant method, for
// one, has double quotes in its English text. Text must pass through here once only, since a
// second pass would turn "&lt;" into "&amp;lt;".
std::string Escaped(const std::string& text)
{
    return HtmlEscaped(text);
}

// Cells are plain text and are escaped here, so markup in a cell would show as literal characters.
// The tag is written as given, without brackets and unescaped: "td" for data, "th" for a header.
// The number of cells is not compared with the header's, so each caller must keep the two in step.
void AppendRow(std::string& html, const std::vector<std::string>& cells, std::string_view tag = "td")
{
    html += "<tr>";
    for (const std::string& cell : cells) {
        html.append("<").append(tag).append(">");
        AppendHtmlEscaped(html, cell);
        html.append("</").append(tag).append(">");
    }
    html += "</tr>\n";
}

// The same row as a string of its own, for use inside a larger expression. Long tables append with
// AppendRow instead, which saves the temporary string.
std::string Row(const std::vector<std::string>& cells, const char* tag = "td")
{
    std::string row;
    AppendRow(row, cells, tag);
    return row;
}

// Both ends must be there; with one missing the cell is a plain "-" rather than half an interval.
// With one decimal, 130.26 and 141.5 give "[130.3, 141.5]".
std::string Interval(const std::optional<double>& low, const std::optional<double>& high, int decimals)
{
    if (!low || !high)
        return "-";
    return "[" + FixedOrDash(low, decimals) + ", " + FixedOrDash(high, decimals) + "]";
}

// The report lists each participant's figures up to this many people: a
// class, or a few. Beyond, a row per participant would make the page grow
// with the class, and the report names the summary file that holds them.
constexpr std::size_t ListedAtMost = 300;

// Where the figures left unlisted are, as a paragraph: "参加者ごとの PSE
// （n = 100000）は series.csv にあります。…".
std::string ListedIn(std::size_t count, const char* file, const std::string& whatJa, const std::string& whatEn)
{
    // Both language versions are put together before Say picks between them, so each must read as
    // a whole sentence around its own description. The limit in the text comes from ListedAtMost
    // and follows it when it changes.
    const std::string n = std::to_string(count), limit = std::to_string(ListedAtMost);
    return "<p>" +
           Escaped(Say(whatJa + "（n = " + n + "）は " + file + " にあります。" + limit +
                           " を超えると、ここには一覧しません。",
                       "The " + whatEn + " (n = " + n + ") are in " + file + "; beyond " + limit +
                           " the report does not list them.")) +
           "</p>\n";
}

// Goes into the style element unescaped: HTML does not decode entities there, so "&quot;" around
// the font names would break the rule. The div.answer rules place the first table and its chart
// side by side and let them wrap on a narrow page.
const char* Style = R"css(
body { font-family: "IPAPGothic", "IPAGothic", "Noto Sans CJK JP", sans-serif; margin: 2em auto; max-width: 60em;
       color: #111; line-height: 1.5; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; border-bottom: 1px solid #999; margin-top: 1.6em; }
table { border-collapse: collapse; margin: 0.6em 0; font-size: 0.9em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: right; }
th { background: #eee; } td:first-child, th:first-child { text-align: left; }
figure { margin: 1em 0; } figure svg { max-width: 100%; height: auto; }
p.result { font-size: 1.05em; }
div.answer { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
div.answer figure { flex: 1 1 24em; margin: 0.6em 0; }
@media print {
  body { margin: 0; max-width: none; font-size: 10pt; }
  h2 { page-break-after: avoid; }
  table, figure { page-break-inside: avoid; }
  th { background: none; }
}
)css";

// A two-column table of name and value, gathered from the sessions, conditions and viewing data.
// The sets drop repeats and sort the names, so ten sessions of one plan show that plan once.
std::string DesignSection(const Analysis& analysis)
{
    std::string html = "<h2>" + Escaped(Say("計画", "Design")) + "</h2>\n<table>\n";
    std::set<std::string> plans;
    std::size_t trials = 0;
    bool everySidecar = true;
    // One session without a sidecar is enough to clear everySidecar for good. The sum of trials is
    // then not shown at all, because it would lack that session's trials and still look like a
    // total.
    for (const SessionInfo& session : analysis.sessions) {
        plans.insert(session.plan);
        trials += session.trials;
        everySidecar = everySidecar && session.hasSidecar;
    }
    std::string planList;
    for (const std::string& plan : plans)
        planList += (planList.empty() ? "" : ", ") + plan;
    std::string varying;
    for (const std::size_t i : VaryingParameters(analysis))
        varying += (varying.empty() ? "" : ", ") + std::string(Parameters[i].name);
    std::set<std::string> kinds;
    // Collected by wording and not by condition, so conditions that share a kind add one entry to
    // the list in brackets.
    for (const ConditionResult& condition : analysis.conditions)
        kinds.insert(FigureKindWords(condition.condition.kind));
    std::string kindList;
    for (const std::string& kind : kinds)
        kindList += (kindList.empty() ? "" : ", ") + kind;
    const auto line = [&](const std::string& name, const std::string& value) { html += Row({name, value}); };
    line(Say("計画ファイル", "plans"), planList);
    line(Say("参加者", "participants"), std::to_string(analysis.participants.size()));
    line(Say("セッション", "sessions"), std::to_string(analysis.sessions.size()));
    // Conditions are the rating's; a run of the classic methods alone has
    // none, and its methods' sections follow.
    if (!analysis.conditions.empty())
        line(Say("条件", "conditions"), std::to_string(analysis.conditions.size()) + " (" + kindList +
                                            (varying.empty() ? "" : Say("; 変化: ", "; varying: ") + varying) + ")");
    line(Say("試行（記録ファイルの系列）", "trials (the sidecars' sequences)"),
         everySidecar ? std::to_string(trials) : Say("記録ファイルのないセッションあり", "a session has no sidecar"));
    line(Say("評定（取り消しを除く）", "ratings (withdrawn ones left out)"), std::to_string(analysis.ratings));
    const Viewing& viewing = analysis.viewing;
    // The words for a viewing value that is absent: either the sessions disagree, or nothing was
    // recorded. A value that is present is printed and this text goes unused.
    const std::string differs = viewing.differs ? Say("セッションにより異なる", "differs between sessions")
                                                : Say("記録なし", "not recorded");
    line(Say("観察距離", "viewing distance"),
         viewing.viewingDistanceCm ? FixedOrDash(viewing.viewingDistanceCm, 1) + " cm" : differs);
    line(Say("画素ピッチ", "pixel pitch"), viewing.pixelPitchMm ? FixedOrDash(viewing.pixelPitchMm, 4) + " mm" : differs);
    return html + "</table>\n";
}

// The files read, one row each: at the end, where a reader looks up a
// session rather than the results. A large class's are in sessions.csv.
std::string InputSection(const Analysis& analysis)
{
    std::string html = "<h2>" + Escaped(Say("読み込んだファイル", "Files read")) + "</h2>\n";
    // More than 300 sessions are replaced by a paragraph naming the file; exactly 300 are still
    // listed. The limit here counts sessions, whereas the results' tables count participants.
    if (analysis.sessions.size() > ListedAtMost)
        return html + ListedIn(analysis.sessions.size(), SessionsFileName, "読んだセッション", "sessions read");
    html += "<table>\n" +
            Row({Say("ファイル", "file"), Say("参加者", "participant"), Say("計画", "plan"), Say("評定", "ratings"),
                 Say("試行", "trials"), Say("終了", "finished"), Say("画素ピッチ mm", "pixel pitch mm"),
                 Say("観察距離 cm", "viewing distance cm")},
                "th");
    for (const SessionInfo& session : analysis.sessions) {
        std::string participants;
        for (const std::string& participant : session.participants)
            participants += (participants.empty() ? "" : ", ") + participant;
        // Trials and the finished state are shown only for a session with a sidecar. A "-" there
        // means not known, which a 0 or a "no" would hide.
        html += Row({session.file, participants, session.plan, std::to_string(session.ratings),
                     session.hasSidecar ? std::to_string(session.trials) : "-",
                     session.hasSidecar ? (session.finished ? Say("はい", "yes") : Say("いいえ", "no")) : "-",
                     FixedOrDash(session.viewing.pixelPitchMm, 4), FixedOrDash(session.viewing.viewingDistanceCm, 1)});
    }
    return html + "</table>\n";
}

// Declared ahead because AnswerSection, which comes first as on the page, ends with this table.
std::string ComparisonTable(const Analysis& analysis);

// The answer first: the illusion on each figure by each method, its chart
// beside the table, and whether the methods agree.
std::string AnswerSection(const Analysis& analysis, const std::vector<ReportPlot>& plots)
{
    // With no rows the section is an empty string, heading included, so the page goes straight on
    // to the design.
    const std::vector<AnswerRow> rows = AnswerRows(analysis);
    if (rows.empty())
        return {};
    std::string html = "<h2>" + Escaped(Say("錯視の大きさ（測定法ごと）", "How large the illusion is, by method")) +
                       "</h2>\n<p>" +
                       Escaped(Say("錯視量は PSE − 主線の長さ。参加者ごとの値の平均（1 人 1 票）と 95 % t 区間。",
                                   "The illusion is the PSE minus the main line's length: the mean of the "
                                   "participants' values (one each) with its 95 % t-interval.")) +
                       "</p>\n<div class=\"answer\">\n<table>\n";
    // Degrees only where some method has them; every column is a method's
    // figures, so a method not read leaves no column behind.
    const bool degrees = std::any_of(rows.begin(), rows.end(), [](const AnswerRow& row) {
        return row.degrees && row.degrees->statistics;
    });
    std::vector<std::string> header{Say("図形", "figure"), Say("測定法", "method"), "n",
                                    Say("錯視量 px", "illusion px"), "95 % CI", Say("主線の %", "% of main line")};
    // The same flag adds the degrees cell to each row below. Header and cells must go by it
    // together, or the columns would shift.
    if (degrees)
        header.push_back(Say("度", "deg"));
    html += Row(header, "th");
    for (const AnswerRow& row : rows) {
        const auto& p = row.pixels.statistics;
        const auto& percent = row.percent.statistics;
        // Three outcomes share the interval column: an interval, the text for values without
        // spread when the mean exists but its interval does not, or the reason there is no
        // statistic. The last reads failure without testing it, so a sample with empty statistics
        // must carry a failure.
        std::vector<std::string> cells{row.figure, MethodWords(row.method), std::to_string(row.n),
                                       p ? FixedOrDash(p->mean, 1) : "-",
                                       p ? (p->ciLow ? Interval(p->ciLow, p->ciHigh, 1) : NoSpreadText())
                                         : GroupFailureText(*row.pixels.failure),
                                       percent ? FixedOrDash(percent->mean, 1) : "-"};
        if (degrees)
            cells.push_back(row.degrees && row.degrees->statistics ? FixedOrDash(row.degrees->statistics->mean, 3)
                                                                   : "-");
        html += Row(cells);
    }
    html += "</table>\n";
    // The chart is placed before the div closes, because the flex layout sets it beside the table
    // only as a child of that div.
    for (const ReportPlot& plot : plots) {
        if (plot.method == AnswerPlot)
            html += "<figure>\n" + InlineSvg(plot.svg) + "\n<figcaption>" + Escaped(plot.caption) +
                    "</figcaption>\n</figure>\n";
    }
    html += "</div>\n";
    // This return comes before the comparison table, so without agreement sentences the page shows
    // neither the heading nor the paired tests.
    const std::vector<std::string> agreement = AgreementSentences(analysis);
    if (agreement.empty())
        return html;
    html += "<h3>" + Escaped(Say("測定法は一致するか", "Do the methods agree?")) + "</h3>\n";
    for (const std::string& sentence : agreement)
        html += "<p class=\"result\">" + Escaped(sentence) + "</p>\n";
    return html + ComparisonTable(analysis);
}

// Every pair of methods on each figure in one table: the paired difference
// of their PSEs, its test with p adjusted by Holm over the figure's pairs,
// and Cohen's dz.
std::string ComparisonTable(const Analysis& analysis)
{
    // Empty when there are no comparisons, so the caller can append the result without a check.
    const MethodsAnalysis& methods = analysis.methods;
    if (methods.comparisons.empty())
        return {};
    std::string html =
        "<p>" +
        Escaped(Say("対応のある t 検定（同じ参加者の 2 つの測定法の PSE の差）。Holm の補正は図形ごとに、その図形の"
                    "測定法の組すべてを 1 つの族として行います。効果量は Cohen の dz（差の平均 / 差の SD）。",
                    "Paired t-tests of the PSEs of two methods by the same participants. Holm's adjustment is made "
                    "per figure, over all the pairs of methods on that figure as one family. The effect size is "
                    "Cohen's dz (mean difference / SD of the differences).")) +
        "</p>\n<table>\n" +
        Row({Say("図形", "figure"), Say("比較", "comparison"), "n", Say("差の平均 px", "mean difference px"),
             "95 % CI", "t", "df", "p", Say("Holm 補正 p", "Holm p"), "dz"},
            "th");
    for (const MethodComparison& comparison : methods.comparisons) {
        const auto& s = comparison.difference.statistics;
        // The label gives the direction of the difference, first method minus second. Holm's p is
        // read from the comparison itself and not from its statistics, since it depends on the
        // figure's other pairs. The degrees of freedom show only beside a t value, as they would
        // mean nothing without one. As in the answer table, empty statistics must come with a
        // failure.
        html += Row({MethodFigureName(analysis, comparison.condition),
                     MethodWords(comparison.first) + " − " + MethodWords(comparison.second),
                     std::to_string(comparison.participants.size()), s ? FixedOrDash(s->mean, 1) : "-",
                     s ? (s->ciLow ? Interval(s->ciLow, s->ciHigh, 1) : NoSpreadText())
                       : GroupFailureText(*comparison.difference.failure),
                     s ? FixedOrDash(s->t, 2) : "-", s && s->t ? FixedOrDash(s->df, 0) : "-",
                     s && s->p ? PValueCell(*s->p) : "-", comparison.holmP ? PValueCell(*comparison.holmP) : "-",
                     s ? FixedOrDash(s->dz, 2) : "-"});
    }
    return html + "</table>\n";
}

// The rating results over participants: an explanation, sentences, one row per series and then who
// was left out. Without a series along comp-length, a line saying so takes the place of all of
// this, and the heading stays.
std::string GroupSection(const Analysis& analysis)
{
    std::string html = "<h2>" + Escaped(Say("結果", "Results")) + "</h2>\n";
    if (analysis.group.empty())
        return html + "<p>" + Escaped(Say("comp-length に沿った系列がないため、PSE はありません。",
                                          "No series along comp-length: no PSE.")) +
               "</p>\n";
    html += "<p>" +
            Escaped(Say("PSE は参加者ごとの累積プロビットモデルによる（区間はプロファイル尤度）。集団の値はその平均"
                        "（1 人 1 票）と 95 % t 区間、錯視量（PSE − 主線の長さ）の 0 に対する 1 標本 t 検定、Cohen の dz。",
                        "Each participant's PSE is that of the cumulative probit model (profile-likelihood interval); "
                        "the group's figures are their mean (one per participant) with its 95 % t-interval, the "
                        "one-sample t-test of the illusion (PSE minus the main line's length) against 0, and "
                        "Cohen's dz.")) +
            "</p>\n";
    for (const std::string& sentence : GroupSentences(analysis))
        html += "<p class=\"result\">" + Escaped(sentence) + "</p>\n";

    html += "<table>\n" +
            Row({Say("系列", "series"), "n", Say("平均 PSE px", "mean PSE px"), "SD", "SE", "95 % CI",
                 Say("錯視量 px", "illusion px"), "95 % CI", Say("錯視量 %", "illusion %"), Say("錯視量 mm", "illusion mm"),
                 Say("錯視量 度", "illusion deg"), "t", "df", "p", "dz", Say("除外", "left out")},
                "th");
    // Two things can be missing, the sample itself or the statistics within it, and both give "-".
    // It serves the percent, millimetre and degree columns, which show a mean without an interval.
    const auto mean = [](const std::optional<SampleResult>& sample, int decimals) {
        return sample && sample->statistics ? FixedOrDash(sample->statistics->mean, decimals) : std::string("-");
    };
    // Decided by the size of the whole class and not by how many were left out. With 400
    // participants and 2 left out, the cell shows "2" and no names.
    const bool listed = analysis.participants.size() <= ListedAtMost;
    for (const GroupSeries& group : analysis.group) {
        // The PSE and the illusion are separate samples, tested separately, so one can show
        // figures while the other shows dashes. The t, df, p and dz columns belong to the
        // illusion, whose test is against 0. An absent interval is a plain "-" here, not the text
        // the answer table uses.
        const auto& p = group.pse.statistics;
        const auto& i = group.illusionPixels.statistics;
        // Those left out by name, or in a large class by their number.
        std::string leftOut;
        if (!listed && !group.leftOut.empty())
            leftOut = std::to_string(group.leftOut.size());
        // The cell takes the names alone, joined by commas; the reasons would make the column too
        // wide and follow below the table. In a large class the count is already in place and the
        // loop stops at once.
        for (const auto& [participant, why] : group.leftOut) {
            if (!listed)
                break;
            leftOut += (leftOut.empty() ? "" : ", ") + participant;
        }
        html += Row({GroupSeriesWords(analysis, group), std::to_string(group.participants.size()),
                     p ? FixedOrDash(p->mean, 2) : "-", p ? FixedOrDash(p->sd, 2) : "-", p ? FixedOrDash(p->se, 2) : "-",
                     p ? Interval(p->ciLow, p->ciHigh, 2) : "-", i ? FixedOrDash(i->mean, 2) : "-",
                     i ? Interval(i->ciLow, i->ciHigh, 2) : "-", mean(group.illusionPercent, 2),
                     mean(group.illusionMillimetres, 3), mean(group.illusionDegrees, 4), i ? FixedOrDash(i->t, 2) : "-",
                     i ? FixedOrDash(i->df, 0) : "-", i && i->p ? PValueCell(*i->p) : "-",
                     i ? FixedOrDash(i->dz, 2) : "-", leftOut.empty() ? "-" : leftOut});
    }
    html += "</table>\n";
    if (!listed) {
        // Serves only to tell whether anyone was left out, so it does no harm that a participant
        // missing from two series counts twice.
        std::size_t leftOut = 0;
        for (const GroupSeries& group : analysis.group)
            leftOut += group.leftOut.size();
        if (leftOut > 0)
            html += ListedIn(analysis.participants.size(), SeriesFileName, "モデルの PSE がない参加者とその理由（note 列）",
                             "participants without a model PSE, and why (the note column),");
        return html;
    }
    // One paragraph per participant and series, so somebody left out of two series appears twice,
    // each time with that series' reason.
    for (const GroupSeries& group : analysis.group) {
        for (const auto& [participant, why] : group.leftOut)
            html += "<p>" + Escaped(Say("除外: ", "Left out: ") + participant + " (" + GroupSeriesWords(analysis, group) +
                                    "): " + why) +
                    "</p>\n";
    }
    return html;
}

// Appended where it goes rather than returned: the section holds a row per
// participant and series, and every copy of it is paid for.
void AppendParticipantSection(std::string& html, const Analysis& analysis)
{
    // Opens a table that both ways out of this function must close: the early return for a large
    // class and the normal end.
    html += "<h2>" + Escaped(Say("参加者ごとの PSE", "PSEs per participant")) + "</h2>\n<p>" +
           Escaped(Say("報告する PSE はモデルのもの。補間と最小二乗直線は比較のために示します。",
                       "The PSE to report is the model's; interpolation and the least-squares line are "
                       "shown for comparison.")) +
           "</p>\n<table>\n" +
           Row({Say("参加者", "participant"), Say("系列", "series"), Say("モデル PSE px", "model PSE px"),
                "95 % CI", Say("傾き /px", "slope /px"), Say("逸脱度", "deviance"), "df", "p",
                Say("錯視量 px", "illusion px"), Say("補間 PSE", "interpolation PSE"),
                Say("直線 PSE", "linear PSE"), Say("注", "note")},
               "th");
    // One series for each group, handed to SeriesWords for wording the rows. group.series is an
    // index into analysis.series and is used unchecked, so it must be in range. The list is built
    // once, before the parallel part, and only read from then on.
    std::vector<SeriesResult> figure;
    for (const GroupSeries& group : analysis.group)
        figure.push_back(analysis.series[group.series]);
    // Adds one row, or nothing for a series without a PSE result. Its html parameter hides the
    // section's own string, so the row goes to whichever string the caller passes; the parallel
    // calls below depend on that.
    const auto rows = [&](std::string& html, const SeriesResult& series) {
        if (!series.pse)
            return;
        const PseResult& pse = *series.pse;
        const auto& fit = pse.probit.fit;
        const auto& model = pse.probit.pse;
        // The fitted function and the PSE drawn from it are separate optionals: a fit can show its
        // slope and deviance while the PSE columns hold "-". The note then gives the reason if the
        // model reports a failure. A series without a participant gets the pooled label.
        AppendRow(html, {series.participant.value_or(PooledParticipant), SeriesWords(series, figure),
                     model ? FixedOrDash(model->value, 2) : "-",
                     model ? Interval(model->ciLow, model->ciHigh, 2) : "-", fit ? FixedOrDash(fit->slope, 4) : "-",
                     fit ? FixedOrDash(fit->deviance, 2) : "-", fit ? std::to_string(fit->df) : "-",
                     fit ? PValueCell(fit->p) : "-",
                     pse.probitIllusion ? FixedOrDash(pse.probitIllusion->pixels, 2) : "-",
                     FixedOrDash(pse.interpolated.value, 2), FixedOrDash(pse.leastSquares.pse.value, 2),
                     pse.probit.failure ? ProbitFailureText(*pse.probit.failure) : ""});
    };
    // These rows come first and are kept at any class size; the limit below concerns only the rows
    // of single participants.
    for (const SeriesResult& series : analysis.series)
        rows(html, series);
    if (analysis.participants.size() > ListedAtMost) {
        html += "</table>\n" + ListedIn(analysis.participants.size(), SeriesFileName, "参加者ごとの PSE",
                                         "PSEs of each participant");
        return;
    }
    // Each call writes to the string it is handed and otherwise reads the analysis and the figure
    // list. Writing to the section's html from in here would be a data race.
    AppendInParallel(html, analysis.participantSeries.size(), [&](std::size_t i, std::string& text) {
        rows(text, analysis.participantSeries[i]);
    });
    html += "</table>\n";
}

// What a method's PSE is, for its section.
std::string MethodBasis(const std::string& method, std::int32_t discarded)
{
    // Methods are recognised by their exact names, the same strings MethodSection compares when it
    // chooses columns. A renamed or added method has to be changed in both places.
    if (method == "adjustment")
        return Say("PSE は最終設定の平均、区間はその 95 % t 区間。上昇開始（比較刺激が短い側から）と下降開始の平均とその差"
                   "（Welch の t 区間）も示します。",
                   "The PSE is the mean of the final settings with its 95 % t-interval; the means of the ascending "
                   "starts (comparison below) and descending starts, and their difference (Welch's t-interval), are "
                   "shown too.");
    if (method == "limits")
        return Say("各系列の転換点は、回答が変わる直前と直後の提示の中点。上限は下降系列の、下限は上昇系列の転換点の平均。"
                   "PSE は不確定帯の中点で、区間は 2 つの平均の t 区間（Welch）。",
                   "Each series' transition point is the middle between the last presentation before the answer "
                   "changed and the first after; the upper threshold is the mean of the descending series', the "
                   "lower of the ascending series'. The PSE is the middle of the interval of uncertainty, its "
                   "interval the t-interval of the two means (Welch).");
    if (method == "constant")
        return Say("PSE は最尤法で当てはめた累積正規の心理測定関数（プロビット）で「比較刺激が長い」が 50 % になる長さ、"
                   "区間はプロファイル尤度。傾きの区間は Wald。",
                   "The PSE is where the cumulative-normal psychometric function (probit, maximum likelihood) "
                   "crosses 50 % \"the comparison looks longer\", with its profile-likelihood interval; the slope's "
                   "interval is Wald's.");
    // The staircase's text, reached by any name not matched above, so a new method needs its own
    // branch before this one. It is also the only text that uses the discarded count, which it
    // quotes so that the number on the page follows the analysis.
    return Say("PSE は両系列のすべての提示に最尤法で当てはめた累積正規の心理測定関数が 50 % になる長さ、区間はプロファイル"
                   "尤度。各系列の最初の " + std::to_string(discarded) +
                   " 回を除いた反転の長さの平均も示しますが、区間はありません（続く反転は互いに独立ではなく、"
                   "独立とみなした t 区間は真の PSE を含むことが少なすぎます）。",
               "The PSE is where the cumulative-normal psychometric function, fitted by maximum likelihood to every "
                   "presentation of both tracks, crosses 50 %, with its profile-likelihood interval. The mean length "
                   "of the reversals after the first " + std::to_string(discarded) +
                   " of each track is shown too, without an interval (successive reversals are not independent, and "
                   "a t-interval that takes them as independent holds the true PSE far too rarely).");
}

// One method's section: basis, group sentences, start-direction tests where the method has them, a
// row per participant and figure, then its plots.
std::string MethodSection(const Analysis& analysis, const std::string& method, const std::vector<ReportPlot>& plots)
{
    std::string html = "<h2>" + Escaped(MethodWords(method)) + "</h2>\n<p>" +
                       Escaped(MethodBasis(method, analysis.methods.discardedReversals)) + "</p>\n";
    for (const std::string& sentence : MethodGroupSentences(analysis, method))
        html += "<p class=\"result\">" + Escaped(sentence) + "</p>\n";
    if (method == "adjustment" || method == "limits") {
        std::vector<std::string> sentences = DirectionSentences(analysis);
        // DirectionSentences covers the methods together, so this keeps the sentences that open
        // with this method's name and a comma. The match is on the displayed text: if their
        // opening wording changed, they would all be dropped here without an error, and the
        // explanation below with them.
        std::erase_if(sentences, [&](const std::string& sentence) {
            return !sentence.starts_with(MethodWords(method) + ", ");
        });
        if (!sentences.empty())
            html += "<p>" +
                    Escaped(method == "adjustment"
                                ? Say("開始方向: 参加者ごとの上昇開始の設定の平均 − 下降開始の平均、対応のある t 検定。",
                                      "Start direction: each participant's mean setting of the ascending starts "
                                      "minus that of the descending starts, paired t-test.")
                                : Say("開始方向: 参加者ごとの上昇系列の転換点の平均（下限）− 下降系列の平均（上限）、"
                                      "対応のある t 検定。",
                                      "Start direction: each participant's mean transition point of the ascending "
                                      "series (lower threshold) minus that of the descending series (upper), paired "
                                      "t-test.")) +
                    "</p>\n";
        for (const std::string& sentence : sentences)
            html += "<p class=\"result\">" + Escaped(sentence) + "</p>\n";
    }
    // Nine columns common to the methods. Method-specific ones follow and the note comes last,
    // which makes 14 columns for adjustment, 13 for limits, 15 for constant and 18 for staircase.
    // The cells further down must be pushed in the same order.
    std::vector<std::string> header{Say("参加者", "participant"), Say("図形", "figure"), Say("試行", "trials"),
                                    "PSE px", "95 % CI", Say("錯視量 px", "illusion px"), "95 % CI",
                                    Say("錯視量 %", "illusion %"), Say("錯視量 度", "illusion deg")};
    // Each entry holds the Japanese and the English name around a bar: "差|difference" splits into
    // "差" and "difference". An entry without a bar would serve whole for both languages, because
    // npos + 1 wraps round to 0.
    if (method == "adjustment")
        for (const char* name : {"上昇の平均|ascending mean", "下降の平均|descending mean", "差|difference", "95 % CI|95 % CI"})
            header.push_back(Say(std::string(name).substr(0, std::string(name).find('|')),
                                 std::string(name).substr(std::string(name).find('|') + 1)));
    if (method == "limits")
        for (const char* name : {"上限|upper", "下限|lower", "不確定帯|uncertainty"})
            header.push_back(Say(std::string(name).substr(0, std::string(name).find('|')),
                                 std::string(name).substr(std::string(name).find('|') + 1)));
    if (method == "constant" || method == "staircase") {
        // The staircase's three extra columns stand before the five of the fitted function, which
        // it shares with the constant method.
        if (method == "staircase") {
            header.push_back(Say("用いた反転", "reversals used"));
            header.push_back(Say("関数の PSE", "function's PSE"));
            header.push_back("95 % CI");
        }
        for (const char* name : {"傾き /px|slope /px", "傾きの 95 % CI|slope 95 % CI", "逸脱度|deviance", "df|df", "p|p"})
            header.push_back(Say(std::string(name).substr(0, std::string(name).find('|')),
                                 std::string(name).substr(std::string(name).find('|') + 1)));
    }
    header.push_back(Say("注", "note"));
    // Counts people, not rows: someone measured on three figures has three estimates and counts
    // once, so a listed table can have more than 300 rows. The views point into the analysis,
    // which outlives this set.
    std::set<std::string_view> people;
    for (const MethodEstimate& e : analysis.methods.estimates) {
        if (e.method == method)
            people.insert(e.participant);
    }
    const bool listed = people.size() <= ListedAtMost;
    if (listed)
        html += "<table>\n" + Row(header, "th");
    else
        html += ListedIn(people.size(), MethodsFileName, "参加者ごとの PSE", "PSEs of each participant");
    // When the table is not listed each estimate is skipped, and the closing tag after the loop is
    // left out too, since no table was opened.
    for (const MethodEstimate& e : analysis.methods.estimates) {
        if (!listed || e.method != method)
            continue;
        const auto& pse = e.pse;
        // The illusion's interval is tested by its lower end alone and the upper end is then read
        // unchecked, so the two must be set together.
        std::vector<std::string> cells{
            e.participant, MethodFigureName(analysis, e.condition), std::to_string(e.trials),
            pse ? FixedOrDash(pse->value, 2) : "-", pse ? Interval(pse->ciLow, pse->ciHigh, 2) : "-",
            e.illusion ? FixedOrDash(e.illusion->pixels, 2) : "-",
            e.illusionLow ? Interval(e.illusionLow->pixels, e.illusionHigh->pixels, 2) : "-",
            e.illusion ? FixedOrDash(e.illusion->percent, 2) : "-",
            e.illusion ? FixedOrDash(e.illusion->degrees, 4) : "-"};
        // Starts as the estimate's own note and may be replaced below by the reason the function
        // could not be fitted.
        std::string note = e.note;
        // From here the extra cells follow the result an estimate carries, while the header
        // followed the method's name. An estimate named "adjustment" must therefore carry an
        // adjustment result, and likewise for the others, or its row would come out too short.
        if (e.adjustment) {
            const auto& d = e.adjustment->difference;
            cells.push_back(FixedOrDash(e.adjustment->ascendingMean, 2));
            cells.push_back(FixedOrDash(e.adjustment->descendingMean, 2));
            cells.push_back(d ? FixedOrDash(d->value, 2) : "-");
            // Without a difference there is nothing to explain and a "-" will do; a difference
            // without an interval gets the reason in words.
            cells.push_back(!d ? "-" : d->ciLow ? Interval(d->ciLow, d->ciHigh, 2) : NoDirectionIntervalText(*e.adjustment));
        }
        if (e.limits) {
            cells.push_back(FixedOrDash(e.limits->upperThreshold, 2));
            cells.push_back(FixedOrDash(e.limits->lowerThreshold, 2));
            cells.push_back(FixedOrDash(e.limits->uncertainty, 2));
        }
        // The constant method's result is itself a fitted function and the staircase contains one,
        // so a pointer lets both fill the same five columns. It stays null for adjustment and
        // limits, which have no such columns.
        const PsychometricResult* fit = e.constant ? &*e.constant : e.staircase ? &e.staircase->fit : nullptr;
        if (e.staircase) {
            cells.push_back(std::to_string(e.staircase->kept.size()));
            const auto& own = e.staircase->fit.pse;
            cells.push_back(own ? FixedOrDash(own->value, 2) : "-");
            cells.push_back(own ? Interval(own->ciLow, own->ciHigh, 2) : "-");
        }
        if (fit) {
            const auto& f = fit->fit;
            cells.push_back(f ? FixedOrDash(f->slope, 4) : "-");
            cells.push_back(f ? Interval(f->slopeLow, f->slopeHigh, 4) : "-");
            cells.push_back(f ? FixedOrDash(f->deviance, 2) : "-");
            cells.push_back(f ? std::to_string(f->df) : "-");
            cells.push_back(f ? PValueCell(f->p) : "-");
            // Replaces the note only when the estimate has a PSE although the function reports a
            // failure. Without a PSE the estimate's own note stays, as it may say why there is
            // none.
            if (fit->failure && pse)
                note = PsychometricFailureText(*fit->failure);
        }
        cells.push_back(note);
        html += Row(cells);
    }
    if (listed)
        html += "</table>\n";
    // The plots follow the table in the order given, and they are shown in a large class too,
    // where the rows are not.
    for (const ReportPlot& plot : plots) {
        if (plot.method == method)
            html += "<figure>\n" + InlineSvg(plot.svg) + "\n<figcaption>" + Escaped(plot.caption) +
                    "</figcaption>\n</figure>\n";
    }
    return html;
}

// The PSEs of the methods the same participants used on the same figure,
// side by side, and the paired comparisons of each two methods.
std::string MethodComparisonSection(const Analysis& analysis)
{
    const MethodsAnalysis& methods = analysis.methods;
    std::string html = "<h2>" + Escaped(Say("測定法の比較", "The methods compared")) + "</h2>\n<p>" +
                       Escaped(Say("同じ参加者が同じ図形で測った PSE（px、95 % 信頼区間）。評定法の PSE は累積プロビットモデルのもの。"
                                   "測定法の組ごとの検定は冒頭の表にあります。",
                                   "The PSEs (px, 95 % CI) the same participants gave on the same figure by each "
                                   "method; the rating method's is the cumulative probit model's. The tests of "
                                   "each pair of methods are in the table at the top.")) +
                       "</p>\n";
    // The map runs from figure to participant to method, and each figure gets its own heading and
    // table.
    for (const auto& [condition, participants] : methods.byFigure) {
        std::set<std::string> used;
        for (const auto& [participant, pses] : participants) {
            for (const auto& [method, pse] : pses)
                used.insert(method);
        }
        std::vector<std::string> order(used.begin(), used.end());
        // The set has already sorted the names alphabetically, and the stable sort keeps that
        // order for methods of equal rank, so the columns come out the same on each run. Only
        // methods somebody used on this figure get a column.
        std::stable_sort(order.begin(), order.end(),
                         [](const std::string& a, const std::string& b) { return MethodOrder(a) < MethodOrder(b); });
        html += "<h3>" + Escaped(MethodFigureName(analysis, condition)) + "</h3>\n";
        // The limit applies to each figure by itself: one may be sent to the file while the next,
        // with fewer participants, is still listed.
        if (participants.size() > ListedAtMost) {
            html += ListedIn(participants.size(), MethodsComparisonFileName, "参加者ごとの測定法別の PSE",
                             "PSEs of each participant by each method");
            continue;
        }
        html += "<table>\n";
        std::vector<std::string> header{Say("参加者", "participant")};
        for (const std::string& method : order)
            header.push_back(MethodWords(method));
        html += Row(header, "th");
        for (const auto& [participant, pses] : participants) {
            std::vector<std::string> cells{participant};
            for (const std::string& method : order) {
                // Looked up with find because a participant may lack a method that others used;
                // the "-" keeps the later cells under their headers. A PSE without an interval
                // reads like "135.9 -".
                const auto found = pses.find(method);
                cells.push_back(found == pses.end() ? "-"
                                                    : FixedOrDash(found->second.value, 1) + " " +
                                                          Interval(found->second.ciLow, found->second.ciHigh, 1));
            }
            html += Row(cells);
        }
        html += "</table>\n";
    }
    return html;
}

} // namespace

// Makes an SVG document fit for embedding in HTML. The result is markup and is inserted unescaped.
std::string InlineSvg(const std::string& svg)
{
    // Whatever stands before the svg element, such as an XML declaration, has no place inside an
    // HTML body and is cut. Text without an svg element gives an empty string, so its figure shows
    // the caption alone.
    const std::size_t start = svg.find("<svg");
    std::string element = start == std::string::npos ? std::string() : svg.substr(start);
    // An HTML parser puts svg elements and xlink attributes in their namespaces by itself, so the
    // declarations can go. The match is exact, leading space and double quotes included, and the
    // loop repeats until no occurrence is left.
    for (const std::string declaration :
         {" xmlns=\"http://www.w3.org/2000/svg\"", " xmlns:xlink=\"http://www.w3.org/1999/xlink\""}) {
        for (std::size_t at; (at = element.find(declaration)) != std::string::npos;)
            element.erase(at, declaration.size());
    }
    return element;
}

// Puts the page together in reading order: the answer first, then the design, the rating's
// results, each classic method, the methods side by side, and last the files read.
std::string ReportHtml(const Analysis& analysis, const std::vector<ReportPlot>& plots)
{
    const std::string title = Say("ミュラー・リヤー錯視の分析", "Analysis of the Müller-Lyer illusion");
    std::string html = "<!DOCTYPE html>\n<html lang=\"" + std::string(Say("ja", "en")) +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escaped(title) + "</title>\n<style>" + Style +
                       "</style>\n</head>\n<body>\n<h1>" + Escaped(title) + "</h1>\n";
    // An empty text means there is nothing to say about pooled plans, and then no empty paragraph
    // is written.
    if (const std::string pooled = PooledPlansText(analysis); !pooled.empty())
        html += "<p>" + Escaped(pooled) + "</p>\n";
    html += AnswerSection(analysis, plots);
    html += DesignSection(analysis);
    // A session of the classic methods alone has no ratings' sections.
    const bool methodsOnly = analysis.conditions.empty() && !analysis.methods.estimates.empty();
    // An analysis with neither conditions nor estimates is not methodsOnly, so it still gets the
    // results section, which can then say that there is no PSE.
    if (!methodsOnly) {
        html += GroupSection(analysis);
        AppendParticipantSection(html, analysis);
    }
    // Plots with an empty method field belong to the rating and are shown here; those naming a
    // method are left to that method's section. Pointers avoid copying the SVG text and stay valid
    // because plots does not change.
    std::vector<const ReportPlot*> ratingPlots;
    for (const ReportPlot& plot : plots) {
        if (plot.method.empty())
            ratingPlots.push_back(&plot);
    }
    if (!ratingPlots.empty() && !methodsOnly) {
        html += "<h2>" + Escaped(Say("図", "Plots")) + "</h2>\n";
        for (const ReportPlot* plot : ratingPlots)
            html += "<figure>\n" + InlineSvg(plot->svg) + "\n<figcaption>" + Escaped(plot->caption) +
                    "</figcaption>\n</figure>\n";
    }
    std::vector<std::string> methods;
    // Only neighbouring repeats are merged, which keeps the analysis's order but needs the
    // estimates of one method to stand together. The sequence limits, limits, constant gives two
    // sections, whereas limits, constant, limits would give three, with limits printed twice.
    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        if (methods.empty() || methods.back() != estimate.method)
            methods.push_back(estimate.method);
    }
    for (const std::string& method : methods)
        html += MethodSection(analysis, method, plots);
    // Needs at least one classic method; a report of ratings alone goes straight on to the files
    // read.
    if (!methods.empty())
        html += MethodComparisonSection(analysis);
    html += InputSection(analysis);
    html += "</body>\n</html>\n";
    return html;
}

} // namespace mlstim
