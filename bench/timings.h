#pragma once

// Timing helpers shared by the benchmarks: a steady clock, durations in
// milliseconds, and a sample's median, 95th percentile and worst.

#include <algorithm>
#include <chrono>
#include <vector>

namespace mlstim::bench {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Summary {
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

inline Summary Summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 95 / 100], times.back()};
}

} // namespace mlstim::bench
