#pragma once

#include <string>

#include <QImage>
#include <QString>

namespace mlstim::session {

// What the closing screen shows of a participant's own ratings: the plot of
// their first series (the comparison-length series when the plan has one)
// and each PSE, as rich text.
struct ClosingSummary {
    QImage plot;  // null when the plan holds no series
    QString text; // "" when there is nothing to say
};

// Reads the session's journal again, as the analysis would. A file that does not
// read gives a note instead of a plot: the ratings themselves are safe.
ClosingSummary SummariseResults(const std::string& journalPath, const std::string& participant);

} // namespace mlstim::session
