// A class of simulated students through the ready plans, each session run
// by the session's own run state and written by its own file layer, as
// mlstim-session writes it: a results folder to try mlstim-analyze on as an
// instructor would, or to show a class before it has its own data.
//
// Each student has a true PSE per figure (inward around 140 px, outward
// around 165 px, SD 10 px, on a 150 px main line) and a noise of 4 to 10 px;
// they answer as an observer would: a rating by how much longer or shorter
// the test looks than the comparison, an adjustment set at the PSE plus
// noise and a start error, limits, constant stimuli and staircase answers
// by a noisy impression. Every draw is seeded by the student's number: the
// same command writes the same folder.
//
// Usage: class_simulation OUTPUT-DIR [STUDENTS] [PLAN.csv ...]
// (default 20 students, every plan in plans/ except brentano.csv and
// fin-angle.csv; the folder must not hold these students' sessions).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "experiment/design/plan.h"
#include "experiment/run/session_files.h"
#include "experiment/run/session_run.h"
#include "stimulus/fields.h"
#include "stimulus/parameters.h"

namespace {

using namespace mlstim;

struct Student {
    std::mt19937_64 random;
    double pse[2]; // inward, outward: the comparison length that looks equal
    double noise;  // px

    explicit Student(std::uint64_t number)
        : random(number * 7919 + 17)
    {
        std::normal_distribution<double> spread(0, 10);
        pse[0] = 140 + spread(random);
        pse[1] = 165 + spread(random);
        noise = std::uniform_real_distribution<double>(4, 10)(random);
    }

    double truePse(std::int32_t kind, std::int32_t mainLength) const
    {
        const double shift = kind == FigureKind::OutwardOnly ? pse[1] - 150 : pse[0] - 150;
        return mainLength + shift;
    }
    double impression() { return std::normal_distribution<double>(0, noise)(random); }
};

// The rating of a test figure against a comparison of length comp: how much
// longer the test looks, in categories of about one noise each.
std::int32_t Rate(Student& student, double pse, double comp)
{
    const double longer = pse - comp + student.impression(); // test looks longer by
    const double edges[] = {18, 9, 3, -3, -9, -18};
    std::int32_t rating = 1;
    for (double edge : edges) {
        if (longer < edge)
            ++rating;
    }
    return rating;
}

void RunSession(const Plan& plan, const std::string& outputDir, const std::string& participant, Student& student,
                std::uint64_t seed)
{
    SessionRequest request;
    request.participant = participant;
    request.outputDir = outputDir;
    request.seed = seed;
    request.screen = ScreenInfo{1920, 1080, 1.0};
    request.pixelPitchMm = 0.2825;
    request.viewingDistanceCm = 57;
    request.surfaceGapPx = 40;
    SessionRun run(plan, StartSession(plan, request), false);
    run.start();
    auto when = std::chrono::system_clock::now();
    while (run.stage() != SessionRun::Stage::Closed) {
        if (run.stage() != SessionRun::Stage::Trial)
            throw std::runtime_error("the run stopped at stage " + std::to_string(static_cast<int>(run.stage())));
        run.painted();
        const Trial& trial = run.session().trials[run.trialIndex()];
        const PlanRow& row = plan.rows[trial.condition];
        const double pse = student.truePse(row.kind, row.mainLength());
        const std::int64_t ms = 600 + static_cast<std::int64_t>(student.random() % 900);
        when += std::chrono::milliseconds(ms + 500);
        const TrialRun* method = run.trialRun();
        if (!method) {
            const double comp = static_cast<double>(row.values[FindParameter("comp-length") - Parameters.data()]);
            run.rate(Rate(student, pse, comp), ms, when);
            continue;
        }
        const double comp = method->compLength();
        switch (method->method()) {
        case Method::Adjustment: {
            // Settings from above end a little high, from below a little low.
            const double start = comp;
            const double target = pse + student.impression() + (start > pse ? 3 : -3);
            for (int keys = 0; keys < 400 && run.trialRun(); ++keys) {
                const double now = run.trialRun()->compLength();
                if (std::abs(now - target) < 1)
                    break;
                const bool coarse = std::abs(now - target) > 12;
                if (!run.adjust(now < target ? 1 : -1, coarse))
                    break;
            }
            run.answer(Answer::Accepted, ms, when);
            break;
        }
        case Method::Limits: {
            const double seen = comp - pse + student.impression();
            run.answer(seen > 2.5 ? Answer::Longer : seen < -2.5 ? Answer::Shorter : Answer::Equal, ms, when);
            break;
        }
        default:
            run.answer(comp - pse + student.impression() > 0 ? Answer::Comparison : Answer::Test, ms, when);
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: class_simulation OUTPUT-DIR [STUDENTS] [PLAN.csv ...]\n");
        return 2;
    }
    const std::string outputDir = argv[1];
    const int students = argc > 2 ? std::atoi(argv[2]) : 20;
    std::vector<std::string> plans;
    for (int i = 3; i < argc; ++i)
        plans.push_back(argv[i]);
    if (plans.empty()) {
        for (const char* name : {"comp-length", "adjustment", "limits", "constant", "staircase"})
            plans.push_back(std::string(MLSTIM_PLANS) + "/" + name + ".csv");
    }
    std::filesystem::create_directories(outputDir);
    try {
        for (const std::string& path : plans) {
            const Plan plan = ReadPlan(path);
            for (int s = 1; s <= students; ++s) {
                char participant[16];
                std::snprintf(participant, sizeof participant, "S%03d", s);
                Student student(static_cast<std::uint64_t>(s));
                RunSession(plan, outputDir, participant, student, static_cast<std::uint64_t>(s) * 101 + plan.sha256[0]);
            }
            std::printf("%s: %d sessions\n", plan.fileName.c_str(), students);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
