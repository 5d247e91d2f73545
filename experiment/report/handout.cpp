/*
 * Builds a participant's results page as one HTML string, and the slice of the analysis from which
 * that participant's plots are drawn. The constructor walks the whole analysis once and stores
 * positions in its vectors, through which share and page find a participant's own results. The
 * analysis is held by reference, so it must outlive the object, and its vectors must not be
 * reordered or shortened meanwhile. In page, writing the PSE table also collects the illusions
 * that the class section then sets beside the class's means. Names, notes and captions are escaped
 * on their way in, while the style sheet and the plots' SVG enter as markup.
 */
#include "experiment/report/handout.h"

#include <filesystem>
#include <string_view>

#include "experiment/design/figure_words.h"
#include "experiment/report/method_outputs.h"
#include "experiment/report/names.h"
#include "experiment/report/numbers.h"
#include "language/language.h"
#include "stimulus/parameters.h"

namespace mlstim {

namespace {

std::string Escaped(std::string_view text)
{
    return HtmlEscaped(text);
}

// Escapes each cell itself, so callers pass plain text: markup would show up literally, and text
// escaped beforehand would be escaped twice.
std::string Row(const std::vector<std::string>& cells, const char* tag = "td")
{
    std::string row = "<tr>";
    for (const std::string& cell : cells)
        row += std::string("<") + tag + ">" + Escaped(cell) + "</" + tag + ">";
    return row + "</tr>\n";
}

// One missing end makes the whole interval a dash, never a half-open one.
std::string Interval(std::optional<double> low, std::optional<double> high, int decimals)
{
    if (!low || !high)
        return "-";
    return "[" + FixedOrDash(low, decimals) + ", " + FixedOrDash(high, decimals) + "]";
}

// A name the tables give ("outward fin-length=40") with the kind in the
// reader's words ("外向図形 fin-length=40").
std::string ForReaders(std::string name, std::int32_t kind)
{
    // A name that does not begin with the table's word for the kind is returned unchanged.
    const std::string text = FigureKindText(kind);
    if (name.starts_with(text))
        name.replace(0, text.size(), FigureKindWords(kind));
    return name;
}

// A participant's illusion on one figure by one method, or why there is
// none, for the class section.
struct Yours {
    // Empty when there is no illusion to show, in which case the class section gives the reason
    // instead.
    std::optional<double> pixels;
    // Read only while pixels is empty, so it may hold an estimate's note even beside a value.
    std::string reason;
};

// The page fits two A4 sheets: plots two abreast when printed.
const char* Style = R"css(
body { font-family: "IPAPGothic", "IPAGothic", "Noto Sans CJK JP", sans-serif; margin: 2em auto; max-width: 50em;
       color: #111; line-height: 1.45; }
h1 { font-size: 1.4em; } h2 { font-size: 1.1em; border-bottom: 1px solid #999; margin-top: 1.2em; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
th, td { border: 1px solid #bbb; padding: 0.15em 0.45em; text-align: right; }
th { background: #eee; } td:first-child, th:first-child, td:nth-child(2), th:nth-child(2) { text-align: left; }
th, td { white-space: nowrap; } td:last-child { white-space: normal; text-align: left; }
.plots { display: grid; grid-template-columns: repeat(auto-fill, minmax(22em, 1fr)); gap: 0.5em; }
figure { margin: 0; } figure svg { max-width: 100%; height: auto; }
@page { size: A4; margin: 14mm; }
@media print {
  body { margin: 0; max-width: none; font-size: 9pt; }
  h2 { page-break-after: avoid; }
  table, figure, ul { page-break-inside: avoid; }
  th { background: none; }
  .plots { grid-template-columns: 1fr 1fr; }
}
)css";

} // namespace

// Indexes the analysis by participant and by figure. The operator[] calls on m_own create an entry
// at first sight, so someone who appears only in the estimates, or only in a session, is found as
// well.
Handouts::Handouts(const Analysis& analysis) : m_analysis(analysis)
{
    for (std::size_t i = 0; i < analysis.sessions.size(); ++i) {
        // A session with several participants is listed under each of them.
        for (const std::string& participant : analysis.sessions[i].participants)
            m_own[participant].sessions.push_back(i);
    }
    for (std::size_t i = 0; i < analysis.participantSeries.size(); ++i) {
        // A series without a participant belongs to nobody's page and is skipped.
        if (const auto& participant = analysis.participantSeries[i].participant)
            m_own[*participant].series.push_back(i);
    }
    for (std::size_t i = 0; i < analysis.methods.estimates.size(); ++i)
        m_own[analysis.methods.estimates[i].participant].estimates.push_back(i);
    for (std::size_t i = 0; i < analysis.group.size(); ++i) {
        const GroupSeries& group = analysis.group[i];
        // The key is the list of conditions of the group's series, which page later matches
        // against a participant's own series. If two groups had equal conditions, emplace would
        // keep the first.
        m_groupOf.emplace(analysis.series[group.series].series.conditions, i);
        // Added for each group, whether or not the emplace above took effect, so that m_groupNames
        // and analysis.group share their indices.
        m_groupNames.push_back(
            ForReaders(GroupSeriesName(analysis, group), analysis.series[group.series].series.Kind()));
    }
    // Each figure is named once, against every figure the class measured,
    // so that a student's page names it as the report does.
    for (std::size_t i = 0; i < analysis.methods.groups.size(); ++i) {
        const MethodGroup& group = analysis.methods.groups[i];
        m_methodGroupOf.emplace(std::pair{group.method, group.condition}, i);
    }
    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        // MethodFigureName goes through all the estimates on each call. Checking first keeps that
        // to once per figure instead of once per estimate.
        if (!m_figureNames.contains(estimate.condition))
            m_figureNames.emplace(estimate.condition,
                                  ForReaders(MethodFigureName(analysis, estimate.condition), estimate.condition.kind));
    }
}

// Copies the participant's series and estimates and leaves the sessions, groups and plans empty.
// Because MethodFigureName compares only the figures it is given, a name worked out from a share
// can lack a parameter that only classmates varied. The page therefore uses the names stored by
// the constructor.
Analysis Handouts::share(const std::string& participant) const
{
    Analysis share;
    share.participants.insert(participant);
    // This number belongs to the analysis as a whole, so it is passed on even for a participant
    // with no results.
    share.methods.discardedReversals = m_analysis.methods.discardedReversals;
    const auto own = m_own.find(participant);
    if (own == m_own.end())
        return share;
    for (const std::size_t i : own->second.series)
        share.participantSeries.push_back(m_analysis.participantSeries[i]);
    for (const std::size_t i : own->second.estimates)
        share.methods.estimates.push_back(m_analysis.methods.estimates[i]);
    return share;
}

std::string Handouts::page(const std::string& participant, const std::vector<ReportPlot>& plots) const
{
    // The reference below needs an object to bind to when the participant is unknown. Such a page
    // has a dash for the sessions, an empty table and the class's figures.
    static const Own none;
    const auto found = m_own.find(participant);
    const Own& own = found == m_own.end() ? none : found->second;

    const std::string title =
        Say("ミュラー・リヤー錯視: " + participant + " の結果", "The Müller-Lyer illusion: " + participant + "'s results");
    std::string html = "<!DOCTYPE html>\n<html lang=\"" + std::string(Say("ja", "en")) +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escaped(title) + "</title>\n<style>" + Style +
                       "</style>\n</head>\n<body>\n<h1>" + Escaped(title) + "</h1>\n";

    // The sessions by their file's name: the folders they came from are the
    // instructor's, not the student's.
    std::string sessions;
    for (const std::size_t i : own.sessions) {
        const SessionInfo& session = m_analysis.sessions[i];
        sessions += (sessions.empty() ? "" : Say("、", ", ")) +
                    std::filesystem::path(session.file).filename().string() + Say("（計画 ", " (plan ") +
                    session.plan + Say("）", ")");
    }
    // The list is joined as plain text and escaped once here, file names and plan names included.
    html += "<p>" + Escaped(Say("セッション: ", "Sessions: ") + (sessions.empty() ? "-" : sessions)) + "</p>\n";

    html += "<h2>" + Escaped(Say("PSE と錯視量", "PSE and illusion")) + "</h2>\n<p>" +
            Escaped(Say("錯視量は PSE − 主線の長さ。区間は 95 % 信頼区間。評定法の PSE は累積プロビットモデルのもの。",
                        "The illusion is the PSE minus the main line's length; intervals are 95 % confidence "
                        "intervals. The rating method's PSE is the cumulative probit model's.")) +
            "</p>\n<table>\n" +
            Row({Say("図形", "figure"), Say("測定法", "method"), "PSE px", "95 % CI", Say("錯視量 px", "illusion px"),
                 "95 % CI", Say("主線の %", "% of main line"), Say("度", "degrees"), Say("注", "note")},
                "th");
    std::map<std::size_t, Yours> ratingYours; // by group
    for (const std::size_t i : own.series) {
        const SeriesResult& series = m_analysis.participantSeries[i];
        // Without a PSE result there is neither a row nor an entry in ratingYours, so the class
        // section calls the figure not measured by the participant.
        if (!series.pse)
            continue;
        // A series that matches no class group is still listed, under its kind alone, but has
        // nothing to be compared with further down.
        const auto group = m_groupOf.find(series.series.conditions);
        const std::string figure =
            group == m_groupOf.end() ? FigureKindWords(series.series.Kind()) : m_groupNames[group->second];
        const PseResult& pse = *series.pse;
        const std::optional<ProbitPse>& model = pse.probit.pse;
        const std::optional<Illusion>& illusion = pse.probitIllusion;
        const std::string reason = pse.probit.failure ? ProbitFailureText(*pse.probit.failure) : std::string();
        // Turns a PSE's end into the illusion's: with a main line of 200 px, a PSE interval of
        // [188, 196] becomes [-12, -4]. The width stays the same, as the main length is a
        // constant.
        const auto minusMain = [&](double length) { return std::optional(length - pse.mainLength); };
        html += Row({figure, MethodWords("rating"), model ? FixedOrDash(model->value, 2) : "-",
                     model ? Interval(model->ciLow, model->ciHigh, 2) : "-",
                     illusion ? SignedOrDash(illusion->pixels, 2) : "-",
                     model ? Interval(minusMain(model->ciLow), minusMain(model->ciHigh), 2) : "-",
                     illusion ? SignedOrDash(illusion->percent, 2) : "-",
                     illusion ? SignedOrDash(illusion->degrees, 3) : "-", model ? std::string() : reason});
        // A value counts only when both the model's PSE and its illusion exist. Otherwise the
        // entry still records that the participant was measured, with the reason for the gap.
        if (group != m_groupOf.end())
            ratingYours[group->second] =
                Yours{illusion && model ? std::optional(illusion->pixels) : std::nullopt, reason};
    }
    std::map<std::pair<std::string, ConditionKey>, Yours> methodYours;
    for (const std::size_t i : own.estimates) {
        const MethodEstimate& e = m_analysis.methods.estimates[i];
        std::string note = e.note;
        // Only estimates with a constant or staircase part have a psychometric fit. For the others
        // the pointer is null and the estimate's own note stands.
        const PsychometricResult* fit = e.constant ? &*e.constant : e.staircase ? &e.staircase->fit : nullptr;
        // An estimate can keep a PSE although its fit reports a failure, and the row then gives
        // the fit's reason. Without a PSE the estimate's note stays, as it explains the missing
        // value.
        if (fit && fit->failure && e.pse)
            note = PsychometricFailureText(*fit->failure);
        // The constructor named the condition of every estimate, so at() finds this one.
        html += Row({m_figureNames.at(e.condition), MethodWords(e.method), e.pse ? FixedOrDash(e.pse->value, 2) : "-",
                     e.pse ? Interval(e.pse->ciLow, e.pse->ciHigh, 2) : "-",
                     e.illusion ? SignedOrDash(e.illusion->pixels, 2) : "-",
                     e.illusionLow && e.illusionHigh ? Interval(e.illusionLow->pixels, e.illusionHigh->pixels, 2) : "-",
                     e.illusion ? SignedOrDash(e.illusion->percent, 2) : "-",
                     e.illusion ? SignedOrDash(e.illusion->degrees, 3) : "-", note});
        // Keyed by method as well as figure, because one participant may have measured the same
        // figure by several methods.
        methodYours[{e.method, e.condition}] =
            Yours{e.illusion ? std::optional(e.illusion->pixels) : std::nullopt, e.note};
    }
    html += "</table>\n";

    // Where the student stands: every figure and method the class measured,
    // theirs beside the class's mean.
    const auto standing = [&](const std::string& name, const std::optional<Yours>& yours,
                              const SampleResult& illusion, std::size_t n) {
        // Three cases are kept apart: no entry means not measured, an entry with a value shows it,
        // and an entry without one shows its reason.
        std::string mine;
        if (!yours)
            mine = Say("あなたの測定なし", "not measured by you");
        else if (yours->pixels)
            mine = Say("あなたの錯視量 ", "your illusion ") + SignedOrDash(yours->pixels, 1) + " px";
        else
            mine = Say("あなたの値なし（", "none of yours (") + yours->reason + Say("）", ")");
        std::string mean;
        // A class mean can exist without an interval, in which case the parentheses say why
        // instead of showing an empty range.
        if (const auto& s = illusion.statistics)
            mean = Say("クラスの平均 ", "class mean ") + SignedOrDash(s->mean, 1) + " px " +
                   (s->ciLow ? Interval(s->ciLow, s->ciHigh, 1) : Say("（", "(") + NoSpreadText() + Say("）", ")"));
        else
            mean = Say("クラスの値なし（", "no class figures (") +
                   (illusion.failure ? GroupFailureText(*illusion.failure) : std::string("-")) + Say("）", ")");
        // The pieces stay plain text until here, so that names and reasons are escaped exactly
        // once.
        return "<li>" + Escaped(name + ": " + mine + Say("、", "; ") + mean + Say("、", ", ") + "n = " + std::to_string(n)) + "</li>\n";
    };
    std::string context;
    for (std::size_t i = 0; i < m_analysis.group.size(); ++i) {
        const GroupSeries& group = m_analysis.group[i];
        // ratingYours uses the index in analysis.group as its key, so the loop counter finds the
        // participant's entry directly.
        const auto yours = ratingYours.find(i);
        context += standing(m_groupNames[i] + Say("、", ", ") + MethodWords("rating"),
                            yours == ratingYours.end() ? std::nullopt : std::optional(yours->second),
                            group.illusionPixels, group.participants.size());
    }
    for (const MethodGroup& group : m_analysis.methods.groups) {
        const auto yours = methodYours.find({group.method, group.condition});
        // Names were stored for the estimates' conditions. A group whose condition is not among
        // them falls back to its kind.
        const auto name = m_figureNames.find(group.condition);
        context += standing((name == m_figureNames.end() ? FigureKindWords(group.condition.kind) : name->second) +
                                Say("、", ", ") + MethodWords(group.method),
                            yours == methodYours.end() ? std::nullopt : std::optional(yours->second),
                            group.illusionPixels, group.participants.size());
    }
    // With no class groups there is no section at all, rather than a heading above an empty list.
    if (!context.empty())
        html += "<h2>" + Escaped(Say("クラスの中で", "You and the class")) + "</h2>\n<p>" +
                Escaped(Say("クラスの平均は参加者ごとの錯視量の平均（1 人 1 票）と 95 % t 区間、n はその人数。",
                            "The class mean is the mean of the participants' illusions (one each) with its 95 % "
                            "t-interval; n is their number.")) +
                "</p>\n<ul>\n" + context + "</ul>\n";

    if (!plots.empty()) {
        // Each plot carries its title: the caption is for screen readers.
        html += "<h2>" + Escaped(Say("図", "Plots")) + "</h2>\n<div class=\"plots\">\n";
        for (const ReportPlot& plot : plots)
            html += "<figure aria-label=\"" + Escaped(plot.caption) + "\">\n" + InlineSvg(plot.svg) + "\n</figure>\n";
        html += "</div>\n";
    }
    return html + "</body>\n</html>\n";
}

} // namespace mlstim
