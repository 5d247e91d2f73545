#include "experiment/stats/statistics.h"

#include <cmath>

#include "experiment/design/rating_scale.h"

namespace mlstim {

std::int64_t CategoryCounts::Total() const
{
    std::int64_t total = 0;
    for (const std::int64_t count : byRating)
        total += count;
    return total;
}

CategoryCounts& CategoryCounts::operator+=(const CategoryCounts& other)
{
    for (std::size_t i = 0; i < byRating.size(); ++i)
        byRating[i] += other.byRating[i];
    return *this;
}

ScoreSummary Summarize(const CategoryCounts& counts)
{
    // The sums are exact integers; only the final divisions round, so the
    // variance cannot come out negative from cancellation.
    std::int64_t n = 0, sum = 0, sumOfSquares = 0;
    for (const RatingCategory& category : RatingScale) {
        const std::int64_t count = counts.byRating[static_cast<std::size_t>(category.rating - 1)];
        n += count;
        sum += count * category.score;
        sumOfSquares += count * category.score * category.score;
    }
    ScoreSummary summary;
    summary.n = n;
    if (n < 1)
        return summary;
    const double dn = static_cast<double>(n);
    summary.mean = static_cast<double>(sum) / dn;
    if (n < 2)
        return summary;
    // n * sum(x^2) - (sum x)^2 = n * (n - 1) * variance, exactly.
    const double scaled = static_cast<double>(static_cast<__int128>(n) * sumOfSquares -
                                              static_cast<__int128>(sum) * sum);
    const double variance = scaled / (dn * (dn - 1));
    summary.sd = std::sqrt(variance);
    summary.se = *summary.sd / std::sqrt(dn);
    return summary;
}

} // namespace mlstim
