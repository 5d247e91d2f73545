#pragma once

#include <map>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"
#include "experiment/report/report_html.h"

namespace mlstim {

// One small page per participant, to print (A4, one or two sheets) or to
// attach to a student's report: the sessions behind it, their PSE per
// figure and method with its 95 % interval and the illusion (or the reason
// there is none), their plots, and the class's mean illusion per figure and
// method beside their own. Self-contained like report.html, in the
// session's language.
//
// The analysis is indexed once by participant, so that each page costs
// only that participant's share of it: a class of any size gets its pages
// in time proportional to its size.
class Handouts {
public:
    explicit Handouts(const Analysis& analysis);

    // The participant's own series and method estimates as an analysis of
    // their own, for drawing their plots (SeriesFigures, MethodFigures)
    // without going through everyone else's.
    Analysis share(const std::string& participant) const;

    // The participant's page, with their plots inline.
    std::string page(const std::string& participant, const std::vector<ReportPlot>& plots) const;

private:
    struct Own {
        std::vector<std::size_t> sessions;  // in Analysis::sessions
        std::vector<std::size_t> series;    // in Analysis::participantSeries
        std::vector<std::size_t> estimates; // in Analysis::methods.estimates
    };

    const Analysis& m_analysis;
    std::map<std::string, Own> m_own;
    // The class's figures: the ratings' groups by their series' conditions,
    // with their names, and the methods' groups by method and figure.
    std::map<std::vector<ConditionKey>, std::size_t> m_groupOf;
    std::vector<std::string> m_groupNames;
    std::map<std::pair<std::string, ConditionKey>, std::size_t> m_methodGroupOf;
    std::map<ConditionKey, std::string> m_figureNames;
};

} // namespace mlstim
