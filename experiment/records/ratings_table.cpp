/*
 * Builds the ratings table as text and writes it to disk on a background thread. One class keeps
 * the formatted rows, the other takes the joined text through post(), and the two share nothing
 * else. A single mutex guards the writer's pending text, counters and failure; it is released
 * during the write itself, so post() does not wait for the disk.
 */
#include "experiment/records/ratings_table.h"

#include <span>
#include <utility>

#include "files/file_write.h"

namespace mlstim {

std::string RatingsTableBytes(const EffectiveRatings& ratings)
{
    return RatingsTable(ratings).bytes();
}

RatingsTable::RatingsTable(const EffectiveRatings& ratings)
{
    for (const auto& [trial, row] : ratings.ratings())
        record(row);
    for (const auto& [trial, rows] : ratings.presentations())
        for (const ResultRow& row : rows)
            record(row);
}

void RatingsTable::record(const ResultRow& row)
{
    // A withdrawal's copy has its rating's presentation, 1.
    if (row.withdrawn) {
        m_rows.erase({row.trial, row.presentation});
        return;
    }
    // Assignment replaces a row already under this key, so a trial rated again keeps just its
    // newest line. The number keys put trial 2 before trial 10 when the rows are joined.
    m_rows[{row.trial, row.presentation}] = FormatResultRow(row);
}

std::string RatingsTable::bytes() const
{
    std::string bytes = ResultsFileHeader();
    for (const auto& [trial, line] : m_rows)
        bytes += line;
    return bytes;
}

RatingsTableWriter::RatingsTableWriter(std::string path)
    : m_path(std::move(path))
    , m_thread([this] { run(); })
{
}

RatingsTableWriter::~RatingsTableWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RatingsTableWriter::post(std::string bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pending = std::move(bytes);
        ++m_posted;
    }
    m_wake.notify_one();
}

std::optional<std::string> RatingsTableWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_written.wait(lock, [this] { return m_done == m_posted; });
    return m_failure;
}

std::optional<std::string> RatingsTableWriter::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void RatingsTableWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending)
            return; // stopping, with every table written
        const std::string bytes = std::move(*m_pending);
        m_pending.reset();
        // Read under the same lock as the text, so the number matches it. If tables 2 and 3 are
        // posted while 1 is being written, m_done becomes 1 and flush() goes on waiting; the next
        // pass writes 3 and sets m_done to 3.
        const std::uint64_t posted = m_posted;
        lock.unlock();
        std::optional<std::string> failure;
        try {
            WriteFileSafely(m_path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        } catch (const Error& error) {
            failure = m_path + ": " + error.message();
        } catch (const std::exception& error) {
            failure = m_path + ": " + error.what();
        }
        lock.lock();
        m_failure = std::move(failure);
        m_done = posted;
        m_written.notify_all();
    }
}

} // namespace mlstim
