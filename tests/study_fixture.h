#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "experiment/records/sidecar.h"
#include "experiment/run/rating_row.h"
#include "experiment/run/session_files.h"
#include "tests/experiment_files.h"

// A session as a browser sends it to the study server, made by the
// desktop's own session code.

namespace mlstim {

inline constexpr const char* StudyPlanText = "label,kind,fin-angle,repeats\n"
                                           "in,inward,30,2\n"
                                           "out,outward,30,2\n";

// What a browser sends for one session: the sidecar it starts with, its
// journal lines in order, the sidecar that says it finished, and the three
// files a session run on this machine left, to compare with.
struct BrowserSession {
    std::string sidecar;
    std::vector<std::string> lines;
    std::string finished;
    std::string table, journal, finishedFile;
};

// A whole session of the plan, with the second trial rated, withdrawn and
// rated again, run by the desktop's session code in a folder of its own.
inline BrowserSession RunOnThisMachine(const TemporaryFolder& folder, const std::string& participant)
{
    const std::string planPath = folder.path("plans/fins.csv");
    const Plan plan = ReadPlan(planPath);
    SessionRequest request;
    request.participant = participant;
    request.outputDir = folder.path("desktop");
    request.seed = 99;
    request.screen = {1920, 1080, 1.0};
    request.pixelPitchMm = 0.25;
    request.viewingDistanceCm = 57;
    BrowserSession sent;
    {
        OpenSession session = StartSession(plan, request);
        sent.sidecar = SidecarJson(session.record);
        const auto now = std::chrono::system_clock::now();
        const auto rate = [&](std::size_t trial, std::int32_t rating, bool withdrawn = false) {
            const ResultRow row = MakeRatingRow(plan, session, trial, rating, 650, now);
            RecordRow(session, withdrawn ? MakeWithdrawalRow(row, now) : row);
        };
        rate(0, 5);
        rate(1, 2);
        rate(1, 2, true);
        rate(1, 7);
        rate(2, 4);
        rate(3, 3);
        FinishSession(session);
        sent.finished = SidecarJson(session.record);
        sent.table = ReadBytes(session.tablePath);
        sent.journal = ReadBytes(session.journalPath);
        sent.finishedFile = ReadBytes(session.sidecarPath);
    }
    std::size_t start = sent.journal.find('\n') + 1;
    while (start < sent.journal.size()) {
        const std::size_t end = sent.journal.find('\n', start) + 1;
        sent.lines.push_back(sent.journal.substr(start, end - start));
        start = end;
    }
    return sent;
}

} // namespace mlstim
