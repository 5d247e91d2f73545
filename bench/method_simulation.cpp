// Simulated observers measured by the classic methods at the sizes of the
// ready plans, and how often each method's 95 % interval holds the true PSE:
//
// - adjustment (plans/adjustment.csv): 4 settings, 2 started from above and
//   2 from below, each the PSE plus the observer's noise and a start error
//   (the settings from above end a little high, those from below as much
//   low), rounded to the pixel;
// - limits (plans/limits.csv): 4 series between 110 and 190 px by 5, 2
//   descending and 2 ascending, answered "longer", "equal" or "shorter" by
//   where the observer's noisy impression falls against an equal zone
//   around the PSE;
// - constant stimuli (plans/constant.csv): 9 lengths from 110 to 190 px, 5
//   answers each;
// - staircase (plans/staircase.csv): the session's own run state, two
//   tracks from 30 px above and below the main line, step 8 halving to 1,
//   12 reversals or 40 presentations per track, its first 4 reversals left
//   out of the mean.
//
// The observers answer by a cumulative normal: the comparison looks longer
// with probability Phi(slope (x - PSE)), the slope drawn between 0.08 and
// 0.2 per px (a JND of 5 to 12.5 px) as in probit_simulation, the true PSE
// around 140 px (inward) or 165 px (outward) with an SD of 10 px. The draws
// are seeded: every run is the same.
//
// Usage: method_simulation [OBSERVERS] (default 1000, each measuring both
// figures by every method).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/math/distributions/students_t.hpp>

#include "experiment/stats/method_statistics.h"
#include "experiment/run/staircase_run.h"

namespace {

using namespace mlstim;

// How often an interval held the truth, over the estimates that had one.
struct Coverage {
    std::int64_t tried = 0;
    std::int64_t withInterval = 0;
    std::int64_t covered = 0;
    double width = 0;
    double squaredError = 0;

    // An estimate without both ends of an interval (none, or a sample
    // with no spread) counts as one without an interval.
    void Add(std::optional<double> value, std::optional<double> low, std::optional<double> high, double truth)
    {
        ++tried;
        if (!value || !low || !high)
            return;
        ++withInterval;
        covered += *low <= truth && truth <= *high ? 1 : 0;
        width += *high - *low;
        squaredError += (*value - truth) * (*value - truth);
    }

    void Print(const char* name) const
    {
        const double n = static_cast<double>(std::max<std::int64_t>(withInterval, 1));
        const double p = static_cast<double>(covered) / n;
        std::printf("  %-34s covers %5.1f %% (+- %.1f)  mean width %6.2f px  rmse %5.2f px  no interval %5.1f %%\n",
                    name, 100 * p, 100 * std::sqrt(p * (1 - p) / n), width / n, std::sqrt(squaredError / n),
                    100.0 * static_cast<double>(tried - withInterval) / static_cast<double>(std::max<std::int64_t>(tried, 1)));
    }
};

struct Observer {
    double pse = 0;
    double slope = 0;
};

double T975(double df)
{
    return boost::math::quantile(boost::math::students_t(df), 0.975);
}

class Simulation {
public:
    explicit Simulation(std::uint64_t seed)
        : m_random(seed)
    {
    }

    Observer Draw(double meanPse)
    {
        return {meanPse + 10 * m_noise(m_random), m_slopes(m_random)};
    }

    bool ComparisonLonger(const Observer& observer, double x)
    {
        return observer.slope * (x - observer.pse) + m_noise(m_random) > 0;
    }

    void Adjustment(const Observer& observer)
    {
        const double startError = std::uniform_real_distribution<double>(-3, 3)(m_random);
        std::vector<AdjustmentSetting> settings;
        for (int repeat = 1; repeat <= 4; ++repeat) {
            const bool ascending = repeat % 2 == 0;
            const double setting = observer.pse + (ascending ? -startError : startError) +
                                   m_noise(m_random) / observer.slope;
            settings.push_back({std::clamp(std::round(setting), 75.0, 225.0), ascending});
        }
        const AdjustmentStatistics statistics = AnalyseAdjustment(settings);
        const auto& s = statistics.all.statistics;
        m_adjustment.Add(s ? std::optional(s->mean) : std::nullopt, s ? s->ciLow : std::nullopt, s ? s->ciHigh : std::nullopt,
                         observer.pse);
    }

    void Limits(const Observer& observer)
    {
        // The equal zone: impressions within `half` of the PSE's, in units of
        // the judgment's noise.
        const double half = std::uniform_real_distribution<double>(0.3, 0.8)(m_random);
        std::vector<LimitsSeries> series;
        for (int repeat = 1; repeat <= 4; ++repeat) {
            LimitsSeries one;
            one.descending = repeat % 2 == 1;
            for (int x = one.descending ? 190 : 110; x >= 110 && x <= 190; x += one.descending ? -5 : 5) {
                const double impression = observer.slope * (x - observer.pse) + m_noise(m_random);
                const std::string answer = impression > half ? "longer" : impression < -half ? "shorter" : "equal";
                one.presentations.push_back({static_cast<double>(x), answer});
                if (one.presentations.size() > 1 && answer != one.presentations.front().answer)
                    break;
            }
            series.push_back(std::move(one));
        }
        const LimitsStatistics statistics = AnalyseLimits(series);
        const auto& pse = statistics.pse;
        m_limits.Add(pse ? std::optional(pse->value) : std::nullopt, pse ? pse->ciLow : std::nullopt,
                     pse ? pse->ciHigh : std::nullopt,
                     observer.pse);
    }

    void Constant(const Observer& observer)
    {
        std::vector<PsychometricPoint> points;
        for (int x = 110; x <= 190; x += 10) {
            PsychometricPoint point{static_cast<double>(x), 0, 5};
            for (int answer = 0; answer < 5; ++answer)
                point.comparison += ComparisonLonger(observer, x) ? 1 : 0;
            points.push_back(point);
        }
        const PsychometricResult result = FitPsychometric(points);
        const auto& pse = result.pse;
        m_constant.Add(pse ? std::optional(pse->value) : std::nullopt,
                       pse ? std::optional(pse->ciLow) : std::nullopt, pse ? std::optional(pse->ciHigh) : std::nullopt,
                       observer.pse);
    }

    void Staircase(const Observer& observer)
    {
        MethodSettings settings;
        settings.startOffset = 30;
        settings.step = 8;
        settings.minStep = 1;
        settings.minLength = 75;
        settings.maxLength = 225;
        settings.reversals = 12;
        settings.maxTrials = 40;
        StaircaseRun run(settings, 150);
        std::vector<StaircasePresentation> presentations;
        while (!run.finished()) {
            const std::int32_t track = run.track();
            const double length = run.length();
            const bool longer = ComparisonLonger(observer, length);
            run.answer(longer ? Answer::Comparison : Answer::Test);
            presentations.push_back({track, length, longer, false});
        }
        m_presentations += static_cast<std::int64_t>(presentations.size());
        MarkReversals(presentations);
        const StaircaseStatistics statistics = AnalyseStaircase(presentations, DefaultDiscardedReversals);

        // The t-interval over the kept reversals, as if they were independent.
        const SampleResult described = DescribeSample(statistics.kept);
        const auto& reversals = described.statistics;
        m_reversals.Add(reversals ? std::optional(reversals->mean) : std::nullopt, reversals ? reversals->ciLow : std::nullopt,
                        reversals ? reversals->ciHigh : std::nullopt, observer.pse);

        const auto& fit = statistics.fit.pse;
        m_fit.Add(fit ? std::optional(fit->value) : std::nullopt, fit ? std::optional(fit->ciLow) : std::nullopt,
                  fit ? std::optional(fit->ciHigh) : std::nullopt,
                  observer.pse);

        // Each track's mean of its kept reversals, the two means as a sample
        // of two (t on 1 df): the tracks are independent, their reversals
        // are not.
        std::array<std::vector<double>, 2> kept;
        std::array<std::int32_t, 2> seen{};
        for (const StaircasePresentation& p : presentations) {
            if (p.reversal && ++seen[static_cast<std::size_t>(p.track - 1)] > DefaultDiscardedReversals)
                kept[static_cast<std::size_t>(p.track - 1)].push_back(p.length);
        }
        if (!kept[0].empty() && !kept[1].empty()) {
            double means[2];
            for (std::size_t t = 0; t < 2; ++t) {
                double sum = 0;
                for (const double v : kept[t])
                    sum += v;
                means[t] = sum / static_cast<double>(kept[t].size());
            }
            const double mean = (means[0] + means[1]) / 2;
            const double se = std::abs(means[0] - means[1]) / 2;
            m_trackMeans.Add(mean, mean - T975(1) * se, mean + T975(1) * se, observer.pse);
        } else {
            m_trackMeans.Add(std::nullopt, std::nullopt, std::nullopt, observer.pse);
        }
    }

    void Print(int observers) const
    {
        std::printf("%d simulated observers, each measuring the inward and the outward figure by every method\n",
                    observers);
        std::printf("adjustment: 4 settings\n");
        m_adjustment.Print("t-interval of the mean setting");
        std::printf("limits: 4 series, 110..190 px by 5\n");
        m_limits.Print("interval of the PSE (Welch)");
        std::printf("constant stimuli: 9 lengths x 5\n");
        m_constant.Print("profile likelihood");
        std::printf("staircase: %.1f presentations per trial on average\n",
                    static_cast<double>(m_presentations) / static_cast<double>(std::max<std::int64_t>(m_reversals.tried, 1)));
        m_reversals.Print("t-interval over the reversals");
        m_trackMeans.Print("two track means, t(1)");
        m_fit.Print("psychometric fit, profile likelihood");
    }

private:
    std::mt19937_64 m_random;
    std::normal_distribution<double> m_noise{0, 1};
    std::uniform_real_distribution<double> m_slopes{0.08, 0.2};
    Coverage m_adjustment, m_limits, m_constant, m_reversals, m_trackMeans, m_fit;
    std::int64_t m_presentations = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int observers = argc > 1 ? std::atoi(argv[1]) : 1000;
    Simulation simulation(20261217);
    for (int observer = 0; observer < observers; ++observer) {
        for (const double meanPse : {140.0, 165.0}) {
            simulation.Adjustment(simulation.Draw(meanPse));
            simulation.Limits(simulation.Draw(meanPse));
            simulation.Constant(simulation.Draw(meanPse));
            simulation.Staircase(simulation.Draw(meanPse));
        }
    }
    simulation.Print(observers);
    return 0;
}
