#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>

#include "experiment/design/method.h"

namespace mlstim {

// The rule's two faults, as ResultsError.
[[noreturn]] void RatedTwice(std::int32_t trial, std::int64_t earlierLine, const std::string& file,
                             std::int64_t line);
[[noreturn]] void WithdrawsNothing(std::int32_t trial, const std::string& file, std::int64_t line);

// The rule for the rows of the other methods' trials (adjustment, limits,
// constant stimuli, staircase), which are never withdrawn: a trial's rows
// are its presentations 1, 2, 3... in file order, all of one method; an
// adjustment or constant trial has exactly one row, a limits or staircase
// trial as many as its run state presented (when it is complete is the run
// state's to say, see experiment/trial_run.h). A row out of order, of
// another method than the trial's earlier ones, or a second row of a
// one-row trial raises ResultsError naming the file and the row's line.
class PresentationRule {
public:
    void add(std::int32_t trial, Method method, std::int32_t presentation, const std::string& file,
             std::int64_t line);
    // The presentations of the trial so far (0: none).
    std::int32_t presentations(std::int32_t trial) const;

private:
    struct Seen {
        Method method = Method::Adjustment;
        std::int32_t presentations = 0;
        std::int64_t line = 0; // of the last row
    };
    std::map<std::int32_t, Seen> m_trials;
};

// A row that gives a trial a method its other rows do not have (a rating
// beside presentations, or the reverse), as ResultsError.
[[noreturn]] void MixedMethods(std::int32_t trial, std::int64_t earlierLine, const std::string& file,
                               std::int64_t line);

// The rule a session keeps for its trials, and by which every reader of a
// session's rows counts them: a trial has at most one standing rating; a
// withdrawal cancels it, after which the trial may be rated again. A second
// rating of a trial whose rating stands, or a withdrawal of a trial with
// none standing (never rated, or already withdrawn), is a fault of the file
// and raises ResultsError naming the file and the row's line.
//
// Each standing rating keeps what the reader needs of it (Rating): the
// session keeps the whole row, the analysis where it counted the rating, to
// take it off again on a withdrawal. The memory follows the session's
// trials, never the rows of its file: a session numbers its trials 1..N, so
// they are held by number in a vector, which grows only as far as the
// highest trial number seen and never beyond four times the rows read (at
// least MinDenseTrials); a number beyond that, which no session writes, is
// held aside in a map.
template <typename Rating>
class TrialRule {
public:
    // A rating of the trial at that line of the file.
    void rate(std::int32_t trial, Rating rating, const std::string& file, std::int64_t line)
    {
        ++m_rows;
        if (const Standing* standing = find(trial))
            RatedTwice(trial, standing->line, file, line);
        Standing& slot = place(trial);
        slot.rating = std::move(rating);
        slot.line = line;
        slot.stands = true;
        ++m_count;
    }

    // A withdrawal of the trial at that line: returns the rating it cancels.
    Rating withdraw(std::int32_t trial, const std::string& file, std::int64_t line)
    {
        ++m_rows;
        Standing* standing = find(trial);
        if (!standing)
            WithdrawsNothing(trial, file, line);
        Rating rating = std::move(standing->rating);
        --m_count;
        if (IsDense(trial) && &m_dense[Index(trial)] == standing)
            standing->stands = false;
        else
            m_sparse.erase(trial);
        return rating;
    }

    // The trial's standing rating, or null.
    const Rating* rating(std::int32_t trial) const
    {
        const Standing* standing = const_cast<TrialRule*>(this)->find(trial);
        return standing ? &standing->rating : nullptr;
    }

    // How many trials have a standing rating.
    std::size_t count() const { return m_count; }

    // Calls visit(trial, rating) for every standing rating.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (std::size_t i = 0; i < m_dense.size(); ++i) {
            if (m_dense[i].stands)
                visit(static_cast<std::int32_t>(i + 1), m_dense[i].rating);
        }
        for (const auto& [trial, standing] : m_sparse)
            visit(trial, standing.rating);
    }

    static constexpr std::size_t MinDenseTrials = 4096;

private:
    struct Standing {
        Rating rating{};
        std::int64_t line = 0; // where the file gives it
        bool stands = false;
    };

    static std::size_t Index(std::int32_t trial) { return static_cast<std::size_t>(trial) - 1; }
    bool IsDense(std::int32_t trial) const { return trial >= 1 && Index(trial) < m_dense.size(); }

    Standing* find(std::int32_t trial)
    {
        if (IsDense(trial) && m_dense[Index(trial)].stands)
            return &m_dense[Index(trial)];
        if (m_sparse.empty())
            return nullptr;
        const auto found = m_sparse.find(trial);
        return found == m_sparse.end() ? nullptr : &found->second;
    }

    // The slot for a trial that has no standing rating.
    Standing& place(std::int32_t trial)
    {
        if (trial >= 1 && Index(trial) < std::max<std::size_t>(MinDenseTrials, 4 * m_rows)) {
            if (Index(trial) >= m_dense.size())
                m_dense.resize(Index(trial) + 1);
            return m_dense[Index(trial)];
        }
        return m_sparse[trial];
    }

    std::vector<Standing> m_dense; // trial N at N - 1
    std::map<std::int32_t, Standing> m_sparse;
    std::size_t m_count = 0;
    std::int64_t m_rows = 0;
};

} // namespace mlstim
