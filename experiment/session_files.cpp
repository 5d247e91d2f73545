#include "experiment/session_files.h"

#include <algorithm>
#include <chrono>

#include "experiment/local_time.h"
#include "experiment/participant.h"
#include "files/read_file.h"

namespace mlstim {

namespace {

bool Exists(const std::string& path)
{
    return PathExists(path);
}

// How much of the header line the results file holds, when it holds no
// more than (a first part of) it: a crash while the files were made. Nothing
// when it holds anything else.
std::optional<std::uint64_t> HeaderPartSize(const std::string& path)
{
    const std::string header = ResultsFileHeader();
    std::string bytes;
    try {
        bytes = ReadFileStart(path, header.size() + 1);
    } catch (const FileError&) {
        return std::nullopt;
    }
    if (bytes.size() > header.size() || !header.starts_with(bytes))
        return std::nullopt;
    return bytes.size();
}

// Makes the locked results file hold exactly its header again, when a crash
// while it was made left it with part of it: the torn part is kept aside,
// as any torn line.
std::optional<CsvTail> CompleteHeader(ResultsLog& log, std::uint64_t headerPart)
{
    if (headerPart == ResultsFileHeader().size())
        return std::nullopt;
    log.cutTornTail(0);
    log.appendLine(ResultsFileHeader());
    if (headerPart == 0)
        return std::nullopt;
    return CsvTail{1, 0, headerPart};
}

std::string Describe(const std::string& participant, const Plan& plan)
{
    return "the session of participant " + participant + " with the plan " + plan.fileName;
}

// Reads the results of a recorded session and checks that they belong to
// it: the rows' participant, plan, seed and trials must be the sidecar's.
void ReadRecordedResults(OpenSession& session, const std::vector<Trial>& trials, const Plan& plan)
{
    const SessionRecord& record = session.record;
    const ResultsSummary summary = ReadResults(session.resultsPath, [&](const ResultRow& row, std::int64_t line) {
        const auto refuse = [&](const std::string& what) {
            throw SessionRefused(session.resultsPath + ": line " + std::to_string(line) + ": " + what
                                 + "; the results file does not belong to the session in " + session.sidecarPath
                                 + ", so it is left as it is");
        };
        if (row.participant != record.participant)
            refuse("the participant is " + row.participant + ", not " + record.participant);
        if (row.plan != record.planFile)
            refuse("the plan is " + row.plan + ", not " + record.planFile);
        if (row.seed != record.seed)
            refuse("the seed is " + std::to_string(row.seed) + ", not " + std::to_string(record.seed));
        if (row.trial > static_cast<std::int32_t>(trials.size()))
            refuse("trial " + std::to_string(row.trial) + " is past the last, " + std::to_string(trials.size()));
        if (row.planLine != plan.rows[trials[static_cast<std::size_t>(row.trial - 1)].condition].line)
            refuse("trial " + std::to_string(row.trial) + " shows the plan's line " + std::to_string(row.planLine)
                   + ", where the recorded sequence has another");
        session.ratings.add(row, session.resultsPath, line);
    });
    session.tornTail = summary.tornTail;
}

} // namespace

std::vector<SidecarTrial> RecordTrials(const Plan& plan, const std::vector<Trial>& trials)
{
    std::vector<SidecarTrial> recorded;
    recorded.reserve(trials.size());
    for (const Trial& trial : trials)
        recorded.push_back({trial.number, trial.block, plan.rows.at(trial.condition).line, trial.comparisonSide});
    return recorded;
}

std::vector<Trial> RecordedTrials(const Plan& plan, const SessionRecord& record)
{
    std::vector<Trial> trials;
    trials.reserve(record.trials.size());
    for (const SidecarTrial& recorded : record.trials) {
        const auto row = std::find_if(plan.rows.begin(), plan.rows.end(),
                                      [&](const PlanRow& planRow) { return planRow.line == recorded.planLine; });
        if (row == plan.rows.end())
            throw SessionRefused("the recorded trial " + std::to_string(recorded.number) + " shows line "
                                 + std::to_string(recorded.planLine) + ", which is no condition of the plan "
                                 + plan.fileName);
        trials.push_back({recorded.number, recorded.block, static_cast<std::size_t>(row - plan.rows.begin()),
                          recorded.comparisonSide});
    }
    return trials;
}

std::string DefaultOutputDir(const std::string& planPath)
{
    const std::size_t slash = planPath.find_last_of('/');
    if (slash == std::string::npos)
        return "results";
    return planPath.substr(0, slash + 1) + "results";
}

OpenSession StartSession(const Plan& plan, const SessionRequest& request)
{
    CheckParticipant(request.participant);
    const std::string folder = request.outputDir.empty() ? DefaultOutputDir(plan.path) : request.outputDir;

    OpenSession session;
    session.resultsPath = folder + "/" + ResultsFileName(request.participant, plan.path);
    session.sidecarPath = folder + "/" + SidecarFileName(request.participant, plan.path);
    const std::string what = Describe(request.participant, plan);
    const auto inUse = [&] {
        return SessionRefused("The results file " + session.resultsPath + " is in use by another session: " + what
                              + " is running now. Nothing was changed: close that session first.");
    };
    // The session's lock is the results file's, held by the open log from
    // here to the end of the session: an existing file is locked before its
    // sidecar or rows are looked at, so that no two sessions of the
    // participant and plan ever run at once, nor write each other's sidecar.
    const auto openLog = [&] {
        try {
            return ResultsLog::Open(session.resultsPath);
        } catch (const ResultsInUse&) {
            throw inUse();
        }
    };
    // A new file is made with O_EXCL: one that another session made a
    // moment ago is that session's.
    const auto createLog = [&] {
        try {
            return ResultsLog::Create(session.resultsPath);
        } catch (const ResultsWriteError&) {
            if (Exists(session.resultsPath))
                throw inUse();
            throw;
        }
    };

    const bool hasResults = Exists(session.resultsPath);
    std::optional<std::uint64_t> headerPart;
    if (hasResults) {
        session.log = openLog();
        headerPart = HeaderPartSize(session.resultsPath);
    }
    const bool hasSidecar = Exists(session.sidecarPath);

    if (hasResults && !hasSidecar && !headerPart)
        throw SessionRefused("The results file " + session.resultsPath + " exists, but not its sidecar "
                             + session.sidecarPath + ", without which " + what
                             + " cannot be resumed. Nothing was changed: move the results file away or choose "
                               "another participant ID.");

    if (hasSidecar) {
        try {
            session.record = ReadSidecar(session.sidecarPath);
        } catch (const SidecarError& error) {
            throw SessionRefused(std::string(error.what()) + ". Without it, " + what
                                 + " cannot be resumed. Nothing was changed.");
        }
        const SessionRecord& record = session.record;
        if (record.finished)
            throw SessionRefused("The session of participant " + request.participant + " with the plan "
                                 + plan.fileName + " is finished; its results are in " + session.resultsPath
                                 + ". Nothing was changed: choose another participant ID to run the plan again.");
        if (record.planSha256 != plan.sha256)
            throw SessionRefused("The plan " + plan.path + " has changed since " + what + " began (SHA-256 "
                                 + record.planSha256 + " then, " + plan.sha256
                                 + " now); resuming would mix conditions. Nothing was changed: restore the plan, "
                                   "or run the changed plan as a new file or with another participant ID.");
        if (record.participant != request.participant)
            throw SessionRefused(session.sidecarPath + " records the participant " + record.participant + ", not "
                                 + request.participant + ". Nothing was changed.");

        session.resumed = true;
        session.trials = RecordedTrials(plan, record);
        if (hasResults && headerPart) {
            // A crash while the file was being made left it empty or with
            // part of its header: there is no rating to keep.
            session.tornTail = CompleteHeader(session.log, *headerPart);
        } else if (hasResults) {
            ReadRecordedResults(session, session.trials, plan);
            if (session.tornTail)
                session.log.cutTornTail(session.tornTail->offset);
        } else {
            // A sidecar without its results file (one that was moved away):
            // the session has no ratings to resume from.
            session.log = createLog();
        }
        while (session.nextTrial < session.trials.size()
               && session.ratings.rating(session.trials[session.nextTrial].number) != nullptr)
            ++session.nextTrial;

        session.message = "Resuming " + what + " at trial " + std::to_string(session.nextTrial + 1) + " of "
                          + std::to_string(session.trials.size()) + " (" + std::to_string(session.ratings.count())
                          + " rated; seed " + std::to_string(record.seed) + ", order "
                          + std::string(TrialOrderName(record.order)) + ", comparison "
                          + std::string(SidePolicyName(record.sides)) + ", as recorded).";
        if (session.nextTrial == session.trials.size())
            session.message = "Every trial of " + what + " is rated; the session only needs to be closed.";
        if (session.tornTail)
            session.message += " The results file ended in a torn line (line " + std::to_string(session.tornTail->line)
                               + ", " + std::to_string(session.tornTail->bytes)
                               + " bytes, left by an interrupted write); it held no confirmed rating, was not counted, "
                                 "and has been moved to "
                               + session.resultsPath + ".torn-" + std::to_string(session.tornTail->offset) + ".";
        return session;
    }

    if (hasResults) {
        // The results file of a new session is made before its sidecar: one
        // holding no more than its header, without a sidecar, is a session
        // whose start a crash cut short, and starts anew in the same file.
        session.tornTail = CompleteHeader(session.log, *headerPart);
    } else {
        try {
            MakeFolders(folder);
        } catch (const FileError& error) {
            throw SessionRefused("Cannot create the output folder " + folder + ": " + error.reason() + ".");
        }
        session.log = createLog();
    }

    std::vector<std::int32_t> repeats;
    for (const PlanRow& row : plan.rows)
        repeats.push_back(row.repeats);
    const std::uint64_t seed = request.seed ? *request.seed : RandomSeed();
    session.trials = MakeTrialSequence(repeats, request.order, request.sides, seed);

    SessionRecord& record = session.record;
    record.participant = request.participant;
    record.planFile = plan.fileName;
    record.planSha256 = plan.sha256;
    record.seed = seed;
    record.order = request.order;
    record.sides = request.sides;
    record.trials = RecordTrials(plan, session.trials);
    record.screen = request.screen;
    record.pixelPitchMm = request.pixelPitchMm;
    record.viewingDistanceCm = request.viewingDistanceCm;
    record.startTime = LocalIsoTime(std::chrono::system_clock::now());
    // Written under the results file's lock, so no other session writes it
    // at the same time. Should it fail, the results file holds only its
    // header, and the next start begins the session anew.
    WriteSidecar(session.sidecarPath, record);
    session.message = "New session of participant " + request.participant + " with the plan " + plan.fileName + ": "
                      + std::to_string(session.trials.size()) + " trials, order "
                      + std::string(TrialOrderName(record.order)) + ", comparison "
                      + std::string(SidePolicyName(record.sides)) + ", seed " + std::to_string(seed) + ".";
    return session;
}

void FinishSession(OpenSession& session)
{
    session.record.finished = true;
    WriteSidecar(session.sidecarPath, session.record);
}

} // namespace mlstim
