#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "experiment/records/results_reader.h"
#include "experiment/records/results_row.h"

namespace mlstim {

// The ratings table: the file people open, PARTICIPANT.PLAN.csv. It holds
// one row per rated trial, in trial order, with the trial's standing rating
// (withdrawn always 0), and every row of the other methods' trials, by trial
// and presentation, in the columns of the journal. It is never added to:
// it is derived from the journal, the session's record of every event, and
// written whole through the safe writer, so it is either its earlier or its
// later self, never a mix.
std::string RatingsTableBytes(const EffectiveRatings& ratings);

// The table's rows kept up to date event by event, each formatted once when
// its rating is given, so that the table after an event costs a rating no
// more than joining the rows.
class RatingsTable {
public:
    explicit RatingsTable(const EffectiveRatings& ratings);

    // A rating, or the withdrawal of one, already in the journal.
    void record(const ResultRow& row);
    std::string bytes() const;

private:
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> m_rows; // by trial and presentation
};

// Writes the ratings table on a thread of its own, so that no trial waits
// for it. post() hands over the newest table; the thread writes whatever is
// newest when it gets to it, skipping tables that a newer one replaced
// before they were written (each is a whole snapshot, so nothing is lost by
// skipping). flush() waits until the newest table posted is written, and
// the destructor writes it before it returns: the session's end never loses
// the last one. A failed write is kept for failure() and retried with the
// next post.
class RatingsTableWriter {
public:
    explicit RatingsTableWriter(std::string path);
    ~RatingsTableWriter();
    RatingsTableWriter(const RatingsTableWriter&) = delete;
    RatingsTableWriter& operator=(const RatingsTableWriter&) = delete;

    const std::string& path() const { return m_path; }

    void post(std::string bytes);
    // Returns the message of the newest write when it failed, or nothing.
    std::optional<std::string> flush();
    std::optional<std::string> failure() const;

private:
    void run();

    const std::string m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;     // a table posted, or the end
    std::condition_variable m_written;  // a table written (or failed)
    std::optional<std::string> m_pending;
    std::uint64_t m_posted = 0;         // tables posted so far
    std::uint64_t m_done = 0;           // of those, the newest written or failed
    std::optional<std::string> m_failure;
    bool m_stopping = false;
    std::thread m_thread;               // last: started once the rest is made
};

} // namespace mlstim
