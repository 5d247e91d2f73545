#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "experiment/analysis/analysis.h"

namespace mlstim {

// A plot for the report: its caption and its SVG document as written.
struct ReportPlot {
    std::string caption;
    std::string svg;
    std::string method = {}; // a classic method's plot: shown in its section
};

// The method of the plot that goes beside the report's opening table: the
// illusion by figure and method (plot/overview_chart.h).
inline constexpr const char* AnswerPlot = "answer";

// report.html: one self-contained page of the analysis, in the session's
// language, for a lab report. It opens with the answer (the illusion on
// each figure by each method, a table and its chart), then the design (plans, conditions, trials,
// viewing distance, pixel pitch), the group's results as sentences, the
// tables of the model PSEs and the group figures, and the plots inline as
// SVG. It names nothing outside itself (no network, no other file) and
// carries a print stylesheet. Where the classic methods were read, a
// section per method follows (each participant's PSE with its interval and
// the method's own figures, the group's results, its plot), and a table
// comparing the PSEs of the methods (and the ratings' model PSE) that the
// same participants gave on the same figure, with the paired tests of each
// two methods in one table. The list of the files read comes last.
std::string ReportHtml(const Analysis& analysis, const std::vector<ReportPlot>& plots);

// Text as HTML shows it: &, <, > and " escaped, for text and attribute
// values alike; the Append form adds it to `out`.
std::string HtmlEscaped(std::string_view text);
void AppendHtmlEscaped(std::string& out, std::string_view text);

// An SVG document as an element to place inside an HTML page: from its
// <svg> on, without the XML declaration and the namespace declarations
// (HTML gives an inline <svg> its namespace).
std::string InlineSvg(const std::string& svg);

} // namespace mlstim
