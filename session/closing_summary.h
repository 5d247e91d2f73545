#pragma once

#include <string>

#include <QImage>
#include <QString>

namespace mlstim::session {

// What the closing screen shows of a participant's own session: the plot of
// their first rated series (the comparison-length series when the plan has
// one) and of each classic method they did, one under the other, and each
// PSE with its illusion and intervals, as rich text.
struct ClosingSummary {
    QImage plot;   // null when the plan holds no series and no method's trials
    int plots = 0; // how many the image holds
    QString text; // "" when there is nothing to say
};

// Reads the session's journal again, as the analysis would. A file that does not
// read gives a note instead of a plot: the answers themselves are safe.
ClosingSummary SummariseResults(const std::string& journalPath, const std::string& participant);

} // namespace mlstim::session
