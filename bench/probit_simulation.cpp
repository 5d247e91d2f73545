// Simulated observers rating the comparison lengths of plans/comp-length.csv
// (110..190 px in steps of 10, three ratings each, for the inward and the
// outward figure) under the cumulative probit model with known PSEs, and
// how well each method recovers them: the model's PSE (bias, spread, how
// often its 95 % interval holds the true PSE, how often there is none), and
// beside it the interpolated and the least-squares PSE of experiment/pse.h.
// The interval reported takes its critical value from F(1, n - k) (n
// ratings, k parameters), a small-sample correction in the manner of a t
// quantile; the plain likelihood-ratio one, at chi-square(1)'s point, is
// measured beside it.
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


#include "experiment/stats/cumulative_probit.h"
#include "experiment/stats/pse.h"
#include "experiment/design/rating_scale.h"

namespace {

using namespace mlstim;

constexpr int Repeats = 3;

struct Tally {
    std::vector<double> errors; // estimate - truth
    std::int64_t none = 0;
    std::int64_t covered = 0;      // by the interval reported (profile at F(1, n - k)'s point)
    std::int64_t deltaCovered = 0; // by the delta method's
    std::int64_t plainCovered = 0; // by the profile at chi-square(1)'s point
    std::int64_t plainWith = 0;
    double width = 0, plainWidth = 0;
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
            std::printf("  95 %% interval covers: profile at F(1, n - k) %5.1f %% (mean width %.1f px), delta %5.1f %%",
                        100.0 * static_cast<double>(covered) / static_cast<double>(withInterval),
                        width / static_cast<double>(withInterval),
                        100.0 * static_cast<double>(deltaCovered) / static_cast<double>(withInterval));
        if (plainWith > 0)
            std::printf(", profile at chi-square(1) %5.1f %% (mean width %.1f px, %lld without)",
                        100.0 * static_cast<double>(plainCovered) / static_cast<double>(plainWith),
                        plainWidth / static_cast<double>(plainWith),
                        static_cast<long long>(withInterval - plainWith));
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
            const ProbitResult result = FitCumulativeProbit(observations, ProbitInterval::SmallSample);
            fitting += std::chrono::steady_clock::now() - begin;
            if (result.pse) {
                figure.probit.Add(result.pse->value, pse);
                ++figure.probit.withInterval;
                if (result.pse->ciLow <= pse && pse <= result.pse->ciHigh)
                    ++figure.probit.covered;
                if (result.pse->deltaLow <= pse && pse <= result.pse->deltaHigh)
                    ++figure.probit.deltaCovered;
                figure.probit.width += result.pse->ciHigh - result.pse->ciLow;
                // The same fit's plain likelihood-ratio interval.
                const ProbitResult plain = FitCumulativeProbit(observations);
                if (plain.pse) {
                    ++figure.probit.plainWith;
                    figure.probit.plainWidth += plain.pse->ciHigh - plain.pse->ciLow;
                    if (plain.pse->ciLow <= pse && pse <= plain.pse->ciHigh)
                        ++figure.probit.plainCovered;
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
