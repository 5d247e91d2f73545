// Simulated observers rating the comparison lengths of plans/comp-length.csv
// (110..190 px in steps of 10, three ratings each, for the inward and the
// outward figure) under the cumulative probit model with known PSEs, and
// how well each method recovers them: the model's PSE (bias, spread, how
// often its 95 % interval holds the true PSE, how often there is none), and
// beside it the interpolated and the least-squares PSE of experiment/pse.h.
// The profile-likelihood interval's coverage is also measured with its
// critical value taken from F(1, n - k) (n ratings, k parameters) instead of
// chi-square(1), a small-sample correction in the manner of a t quantile.
//
// Each observer has a slope drawn between 0.08 and 0.2 per px (a JND of 5
// to 12.5 px), six boundaries around the PSE with jittered gaps, and a true
// PSE drawn around 140 px (inward) or 165 px (outward), so some lie 30 px
// from the middle of the range. The draws are seeded: every run is the same.
//
// Usage: probit_simulation [OBSERVERS [LOWEST-SLOPE HIGHEST-SLOPE]]
// (default 1000 observers, slopes 0.08 to 0.2 per px).

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>

#include "experiment/cumulative_probit.h"
#include "experiment/pse.h"
#include "experiment/rating_scale.h"

namespace {

using namespace mlstim;

constexpr int Repeats = 3;

struct Tally {
    std::vector<double> errors; // estimate - truth
    std::int64_t none = 0;
    std::int64_t covered = 0;      // by the interval reported (profile likelihood)
    std::int64_t deltaCovered = 0; // by the delta method's
    std::int64_t correctedCovered = 0; // by the profile at F(1, n - k)'s point
    std::int64_t correctedWith = 0;
    double width = 0, correctedWidth = 0;
    std::int64_t withInterval = 0;

    void Add(const std::optional<double>& estimate, double truth)
    {
        if (estimate)
            errors.push_back(*estimate - truth);
        else
            ++none;
    }

    void Print(const char* name, std::int64_t series) const
    {
        double mean = 0;
        for (const double e : errors)
            mean += e;
        mean /= static_cast<double>(std::max<std::size_t>(errors.size(), 1));
        double squares = 0;
        for (const double e : errors)
            squares += (e - mean) * (e - mean);
        const double sd = std::sqrt(squares / static_cast<double>(std::max<std::size_t>(errors.size(), 2) - 1));
        std::printf("  %-14s bias %+6.2f px  sd %5.2f px  no value %5.1f %%", name, mean, sd,
                    100.0 * static_cast<double>(none) / static_cast<double>(series));
        if (withInterval > 0)
            std::printf("  95 %% interval covers: profile %5.1f %% (mean width %.1f px), delta %5.1f %%",
                        100.0 * static_cast<double>(covered) / static_cast<double>(withInterval),
                        width / static_cast<double>(withInterval),
                        100.0 * static_cast<double>(deltaCovered) / static_cast<double>(withInterval));
        if (correctedWith > 0)
            std::printf(", profile at F(1, n - k) %5.1f %% (mean width %.1f px, %lld without)",
                        100.0 * static_cast<double>(correctedCovered) / static_cast<double>(correctedWith),
                        correctedWidth / static_cast<double>(correctedWith),
                        static_cast<long long>(withInterval - correctedWith));
        std::printf("\n");
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int observers = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::mt19937_64 random(20261215);
    const double lowestSlope = argc > 3 ? std::atof(argv[2]) : 0.08;
    const double highestSlope = argc > 3 ? std::atof(argv[3]) : 0.2;
    std::uniform_real_distribution<double> slopes(lowestSlope, highestSlope);
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);
    std::normal_distribution<double> noise(0, 1);

    struct Figure {
        const char* kind;
        double meanPse;
        Tally probit, interpolation, linear;
        std::array<std::int64_t, 7> failures{};
    };
    std::array<Figure, 2> figures{{{"inward", 140, {}, {}, {}, {}}, {"outward", 165, {}, {}, {}, {}}}};

    std::chrono::steady_clock::duration fitting{};
    for (int observer = 0; observer < observers; ++observer) {
        for (Figure& figure : figures) {
            const double pse = figure.meanPse + 10 * noise(random);
            const double slope = slopes(random);
            // Boundaries in latent units around the middle of "same length".
            const double half = 0.5 + jitter(random);
            const std::array<double, 6> offsets{-half - 1.9 + jitter(random), -half - 0.9 + jitter(random), -half,
                                                half,  half + 0.9 + jitter(random), half + 1.9 + jitter(random)};
            std::vector<ProbitObservation> observations;
            std::vector<SeriesPoint> points;
            for (int x = 110; x <= 190; x += 10) {
                double scores = 0;
                for (int repeat = 0; repeat < Repeats; ++repeat) {
                    const double latent = slope * (x - pse) + noise(random);
                    std::int32_t rating = 1;
                    for (const double offset : offsets)
                        rating += latent > offset ? 1 : 0;
                    observations.push_back({static_cast<double>(x), rating, 1});
                    scores += RatingScale[static_cast<std::size_t>(rating - 1)].score;
                }
                points.push_back({static_cast<double>(x), scores / Repeats, Repeats});
            }

            const auto begin = std::chrono::steady_clock::now();
            const ProbitResult result = FitCumulativeProbit(observations);
            fitting += std::chrono::steady_clock::now() - begin;
            if (result.pse) {
                figure.probit.Add(result.pse->value, pse);
                ++figure.probit.withInterval;
                if (result.pse->ciLow <= pse && pse <= result.pse->ciHigh)
                    ++figure.probit.covered;
                if (result.pse->deltaLow <= pse && pse <= result.pse->deltaHigh)
                    ++figure.probit.deltaCovered;
                figure.probit.width += result.pse->ciHigh - result.pse->ciLow;
                // The same fit's interval at F(1, n - k)'s 95 % point.
                const double parameters = static_cast<double>(result.fit->chosen.size());
                const double n = static_cast<double>(observations.size());
                const double critical =
                    boost::math::quantile(boost::math::fisher_f(1, n - parameters), 0.95);
                const double level = boost::math::cdf(boost::math::chi_squared(1), critical);
                const ProbitResult corrected = FitCumulativeProbit(observations, level);
                if (corrected.pse) {
                    ++figure.probit.correctedWith;
                    figure.probit.correctedWidth += corrected.pse->ciHigh - corrected.pse->ciLow;
                    if (corrected.pse->ciLow <= pse && pse <= corrected.pse->ciHigh)
                        ++figure.probit.correctedCovered;
                }
            } else {
                figure.probit.Add(std::nullopt, pse);
                ++figure.failures[static_cast<std::size_t>(*result.failure)];
            }
            figure.interpolation.Add(InterpolatedPse(points).value, pse);
            figure.linear.Add(LeastSquaresPse(points).pse.value, pse);
        }
    }

    std::printf("%d simulated observers, lengths 110..190 px by 10, %d ratings each, slopes %.3g to %.3g per px\n",
                observers, Repeats, lowestSlope, highestSlope);
    for (const Figure& figure : figures) {
        std::printf("%s figure (true PSE about %.0f px, sd 10 px):\n", figure.kind, figure.meanPse);
        figure.probit.Print("probit model", observers);
        figure.interpolation.Print("interpolation", observers);
        figure.linear.Print("least squares", observers);
        std::printf("  probit without a PSE: one category %lld, too few lengths %lld, separation %lld, "
                    "no convergence %lld, one-sided %lld, outside the range %lld, unbounded interval %lld\n",
                    static_cast<long long>(figure.failures[0]), static_cast<long long>(figure.failures[1]),
                    static_cast<long long>(figure.failures[2]), static_cast<long long>(figure.failures[3]),
                    static_cast<long long>(figure.failures[4]), static_cast<long long>(figure.failures[5]),
                    static_cast<long long>(figure.failures[6]));
    }
    std::printf("probit fits with their intervals: %.1f us per series\n",
                std::chrono::duration<double, std::micro>(fitting).count() / (2.0 * observers));
    return 0;
}
