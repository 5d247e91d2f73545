#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/base/csv.h"
#include "experiment/records/results_row.h"
#include "experiment/records/trial_rule.h"
#include "files/read_file.h"
#include "stimulus/error.h"

namespace mlstim {

// A file that is not a results file as the session writes it: "FILE: line
// L: DETAIL" (or "FILE: DETAIL" when no line is at fault).
class ResultsError : public Error {
public:
    ResultsError(std::string file, std::int64_t line, std::string detail);
};

// What reading a whole results file found besides its rows.
struct ResultsSummary {
    std::int64_t rows = 0;
    // A last line without its line break, left by a crash in the middle of
    // a write: skipped, not counted. The session cuts it off before it
    // appends (ResultsLog::Append); others just report it.
    std::optional<CsvTail> tornTail;
};

// Streams a results file row by row (CsvLineFile: each row one line, as
// the session writes it; no cell holds a line break, since plans refuse
// them): the header must be exactly ResultColumns(), every row complete and
// valid (participant, numbers, kind, texts that convert, side, a rating
// whose wording and score match the rating scale, time, degrees, withdrawn 0
// or 1). The row passed to the callback is reused for the next one. Memory
// stays bounded by the longest row. A fault raises ResultsError naming the
// file and line; a missing or unreadable file, likewise without a line.
ResultsSummary ReadResults(const std::string& path, const std::function<void(const ResultRow&, std::int64_t line)>& onRow);

// The same in two steps, for a caller that looks into the file first:
// OpenResultsFile opens it (a link of the user's followed; a missing or
// unreadable file raises ResultsError without a line), and ReadResults
// reads it from its start.
ReadableFile OpenResultsFile(const std::string& path);
ResultsSummary ReadResults(const ReadableFile& file, const std::string& path,
                           const std::function<void(const ResultRow&, std::int64_t line)>& onRow);

// As ReadResults, on a file's bytes already read (the browser's stored
// journal); name names the file in messages.
ResultsSummary ReadResultsText(std::string_view bytes, const std::string& name,
                               const std::function<void(const ResultRow&, std::int64_t line)>& onRow);

// Reads results rows that arrive one line at a time rather than as a file
// (the rows a jsPsych export carries): each line is a row of a results file
// with every column, without its line break, checked as ReadResults checks
// a row. A fault raises ResultsError naming the file and the line given.
class ResultLineReader {
public:
    explicit ResultLineReader(std::string file);
    ~ResultLineReader();
    ResultLineReader(const ResultLineReader&) = delete;
    ResultLineReader& operator=(const ResultLineReader&) = delete;

    // The row the text holds, valid until the next call.
    const ResultRow& read(std::string_view text, std::int64_t line);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The ratings that stand, trial by trial, by the trial rule
// (experiment/trial_rule.h): a trial has at most one, and a withdrawal
// cancels it, after which the trial may be rated again. The rows of the
// other methods are kept by trial, presentation by presentation, by the
// presentation rule (PresentationRule).
class EffectiveRatings {
public:
    // Adds the next row of a file, in file order. A withdrawal with nothing
    // to cancel, or a rating of a trial that already has one standing (which
    // no session writes: one session at a time holds the file, and it shows
    // a trial again only after its rating is withdrawn), is a fault of the
    // file: raises ResultsError.
    void add(const ResultRow& row, const std::string& file, std::int64_t line);

    // The standing rating of a trial, or null.
    const ResultRow* rating(std::int32_t trial) const;
    // Every trial with a standing rating, by trial number.
    std::map<std::int32_t, ResultRow> ratings() const;
    std::size_t count() const { return m_rule.count(); }

    // The rows of a trial of another method, by presentation, or null.
    const std::vector<ResultRow>* presented(std::int32_t trial) const;
    const std::map<std::int32_t, std::vector<ResultRow>>& presentations() const { return m_presented; }

private:
    TrialRule<ResultRow> m_rule;
    PresentationRule m_presentationRule;
    std::map<std::int32_t, std::vector<ResultRow>> m_presented;
    std::map<std::int32_t, std::int64_t> m_presentedLine; // each trial's first row, for messages
};

} // namespace mlstim
