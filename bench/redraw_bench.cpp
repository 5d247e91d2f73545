// Redraw cost of both stimuli, as ratios against filling both surfaces white
// with memset, and the cost of one sine-and-cosine pair in the drawing's
// integer arithmetic against the machine's sinl and cosl, each measured in
// the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "stimulus/canvas.h"
#include "stimulus/extended.h"
#include "stimulus/sine_cosine.h"
#include "stimulus/draw_stimuli.h"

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

constexpr const char* MachineSineCosineName = "SineCosine/sinl_and_cosl";
constexpr const char* ExtendedSineCosineName = "SineCosine/extended_integer";

// The radians of whole angles, a few from the fields' usual range and a few
// from far out, where the argument reduction has more to do.
std::vector<std::int32_t> Angles()
{
    std::vector<std::int32_t> angles;
    for (std::int32_t a = -180; a < 180; a += 7)
        angles.push_back(a);
    for (const std::int32_t a : {3600, -7200, 123456, 2147483647, -2147483647 - 1, 99999999})
        angles.push_back(a);
    return angles;
}

// One sine-and-cosine pair by the machine's long double functions.
void MachineSineCosine(benchmark::State& state)
{
    std::vector<long double> radians;
    for (const std::int32_t a : Angles())
        radians.push_back((static_cast<long double>(a) * 3.141592653589793238462643383279502884L) / 180.0L);
    std::size_t i = 0;
    for (auto _ : state) {
        const long double x = radians[i];
        i = i + 1 == radians.size() ? 0 : i + 1;
        long double cosine = ::cosl(x);
        long double sine = ::sinl(x);
        benchmark::DoNotOptimize(cosine);
        benchmark::DoNotOptimize(sine);
    }
}

// The same pair, correctly rounded, in the drawing's integer arithmetic.
void ExtendedSineCosine(benchmark::State& state)
{
    std::vector<mlstim::Extended> radians;
    for (const std::int32_t a : Angles())
        radians.push_back((mlstim::Extended::FromInt(a) * mlstim::Pi()) / mlstim::Extended::FromInt(180));
    std::size_t i = 0;
    for (auto _ : state) {
        const mlstim::Extended& x = radians[i];
        i = i + 1 == radians.size() ? 0 : i + 1;
        mlstim::SineCosine pair = mlstim::SinCos(x);
        benchmark::DoNotOptimize(pair);
    }
}

// Huge pens and coordinates: a frame and fins of enormous width on a bar far
// longer than the surface, so every band covers the whole surface.
mlstim::FieldTexts WorstCase()
{
    mlstim::FieldTexts fields;
    fields.mainLength = "2147483647";
    fields.mainWidth = "-2147483648";
    fields.frameThickness = "2147483647";
    fields.finThickness = "1000000";
    fields.finLength = "-2147483648";
    fields.finAngle = "47";
    fields.pairGap = "-2147483648";
    fields.compLength = "2147483647";
    fields.compWidth = "2147483647";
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
        if (baseline != m_seconds.end()) {
            std::cout << "\nratio to the baseline (" << baseline->second * 1e6 << " us):\n";
            for (const auto& [name, seconds] : m_seconds)
                if (!name.starts_with("SineCosine/"))
                    std::cout << "  " << name << ": " << seconds / baseline->second << "  (" << seconds * 1e3
                              << " ms)\n";
        }
        const auto machine = m_seconds.find(MachineSineCosineName);
        const auto extended = m_seconds.find(ExtendedSineCosineName);
        if (machine != m_seconds.end() && extended != m_seconds.end())
            std::cout << "\none sine-and-cosine pair, extended integer against sinl + cosl: "
                      << extended->second / machine->second << "  (" << extended->second * 1e9 << " ns against "
                      << machine->second * 1e9 << " ns)\n";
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

    benchmark::RegisterBenchmark(MachineSineCosineName, MachineSineCosine);
    benchmark::RegisterBenchmark(ExtendedSineCosineName, ExtendedSineCosine);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
