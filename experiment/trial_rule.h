#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace mlstim {

// The rule's two faults, as ResultsError.
[[noreturn]] void RatedTwice(std::int32_t trial, std::int64_t earlierLine, const std::string& file,
                             std::int64_t line);
[[noreturn]] void WithdrawsNothing(std::int32_t trial, const std::string& file, std::int64_t line);

// The rule a session keeps for its trials, and by which every reader of a
// session's rows counts them: a trial has at most one standing rating; a
// withdrawal cancels it, after which the trial may be rated again. A second
// rating of a trial whose rating stands, or a withdrawal of a trial with
// none standing (never rated, or already withdrawn), is a fault of the file
// and raises ResultsError naming the file and the row's line.
//
// Each standing rating keeps what the reader needs of it (Rating): the
// session keeps the whole row, the analysis the condition and the category
// it takes off again on a withdrawal. Only standing ratings are held, so the
// memory follows the session's trials, never the rows of its file.
template <typename Rating>
class TrialRule {
public:
    struct Standing {
        Rating rating;
        std::int64_t line; // where the file gives it
    };

    // A rating of the trial at that line of the file.
    void rate(std::int32_t trial, Rating rating, const std::string& file, std::int64_t line)
    {
        const auto [standing, added] = m_standing.try_emplace(trial, Standing{std::move(rating), line});
        if (!added)
            RatedTwice(trial, standing->second.line, file, line);
    }

    // A withdrawal of the trial at that line: returns the rating it cancels.
    Rating withdraw(std::int32_t trial, const std::string& file, std::int64_t line)
    {
        const auto standing = m_standing.find(trial);
        if (standing == m_standing.end())
            WithdrawsNothing(trial, file, line);
        Rating rating = std::move(standing->second.rating);
        m_standing.erase(standing);
        return rating;
    }

    // The trial's standing rating, or null.
    const Rating* rating(std::int32_t trial) const
    {
        const auto standing = m_standing.find(trial);
        return standing == m_standing.end() ? nullptr : &standing->second.rating;
    }

    // Every standing rating, by trial number.
    const std::map<std::int32_t, Standing>& standing() const { return m_standing; }

private:
    std::map<std::int32_t, Standing> m_standing;
};

} // namespace mlstim
