// Redraw cost of both stimuli, as ratios against filling both surfaces white
// with memset, measured in the same run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "stimulus/canvas.h"
#include "stimulus/test_stimulus.h"

namespace {

constexpr const char* BaselineName = "Baseline/memset_both_surfaces_white";

void Baseline(benchmark::State& state)
{
    std::vector<unsigned char> test(400 * 400 * 3);
    std::vector<unsigned char> comparison(400 * 400 * 3);
    for (auto _ : state) {
        std::memset(test.data(), 0xFF, test.size());
        std::memset(comparison.data(), 0xFF, comparison.size());
        benchmark::DoNotOptimize(test.data());
        benchmark::DoNotOptimize(comparison.data());
        benchmark::ClobberMemory();
    }
}

void Redraw(benchmark::State& state, mlstim::FieldTexts fields, std::int32_t kind)
{
    mlstim::Canvas image1;
    mlstim::Canvas image2;
    for (auto _ : state) {
        mlstim::DrawTestStimulus(image1, image2, fields, kind);
        benchmark::DoNotOptimize(&image1.surface());
        benchmark::ClobberMemory();
    }
}

// Huge pens and coordinates: a frame and fins of enormous width on a bar far
// longer than the surface, so every band covers the whole surface.
mlstim::FieldTexts WorstCase()
{
    mlstim::FieldTexts fields;
    fields.Edit1 = "2147483647";
    fields.Edit2 = "-2147483648";
    fields.Edit7 = "2147483647";
    fields.Edit8 = "1000000";
    fields.Edit10 = "-2147483648";
    fields.Edit11 = "47";
    fields.Edit12 = "-2147483648";
    fields.SpinEdit1 = "2147483647";
    fields.SpinEdit2 = "2147483647";
    return fields;
}

// Collects the mean time of each benchmark and prints it against the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto baseline = m_seconds.find(BaselineName);
        if (baseline == m_seconds.end())
            return;
        std::cout << "\nratio to the baseline (" << baseline->second * 1e6 << " us):\n";
        for (const auto& [name, seconds] : m_seconds)
            std::cout << "  " << name << ": " << seconds / baseline->second << "  (" << seconds * 1e3 << " ms)\n";
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark(BaselineName, Baseline);
    const std::pair<const char*, std::int32_t> kinds[] = {
        {"Redraw/defaults/inward", 0}, {"Redraw/defaults/outward", 1},
        {"Redraw/defaults/stacked", 2}, {"Redraw/defaults/brentano", 3}};
    for (const auto& [name, kind] : kinds)
        benchmark::RegisterBenchmark(name, Redraw, mlstim::FieldTexts{}, kind);
    for (const std::int32_t kind : {0, 2, 3})
        benchmark::RegisterBenchmark(("WorstCase/huge_values/kind_" + std::to_string(kind)).c_str(), Redraw, WorstCase(), kind)
            ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
