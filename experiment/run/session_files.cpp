#include "experiment/run/session_files.h"
#include "experiment/run/session_start.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "language/language.h"
#include "experiment/base/local_time.h"
#include "experiment/design/participant.h"
#include "experiment/run/trial_run.h"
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

// Something at the journal's name (or, without a journal, at the table's,
// where the earlier layout kept its results) that is not a regular file: no
// file a session made, and never followed or written through. The refusal
// says what is there.
SessionRefused ForeignFileAt(const std::string& path, PathKind kind)
{
    const bool link = kind == PathKind::Link;
    return SessionRefused(
        path
        + Say(link ? " はシンボリックリンクで、セッションのファイルではありません（リンクはたどりません）。"
                   : " は通常のファイルではなく（フォルダ、パイプ、ソケットまたはデバイス）、セッションのファイルではありません。",
              link ? " is a symbolic link, not a file of the session (a link is not followed). "
                   : " is not a regular file (a folder, a pipe, a socket or a device), not a file of the session. ")
        + NothingChanged() + Say("それを移動してから、もう一度始めてください。", " Move it away and start again."));
}

} // namespace

// The helpers a new and a resumed start share (session_start.h).

std::string SessionDescription(const std::string& participant, const Plan& plan)
{
    return Say("参加者 ", "the session of participant ") + participant + Say(" の計画 ", " with the plan ")
           + plan.fileName + Say(" のセッション", "");
}

std::string NothingChanged()
{
    return Say("何も変更していません。", "Nothing was changed.");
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

SessionRefused JournalInUse(const OpenSession& session, const std::string& what)
{
    return SessionRefused(Say("ジャーナル " + session.journalPath + " は別のセッションが使用中です（" + what
                                  + "が実行中です）。" + NothingChanged() + "そちらを先に閉じてください。",
                              "The journal " + session.journalPath + " is in use by another session: " + what
                                  + " is running now. " + NothingChanged() + " Close that session first."));
}

ResultsLog CreateJournal(const OpenSession& session, const std::string& what)
{
    try {
        return ResultsLog::Create(session.journalPath);
    } catch (const ResultsWriteError&) {
        const PathKind kind = KindAt(session.journalPath);
        if (kind == PathKind::RegularFile)
            throw JournalInUse(session, what);
        if (kind != PathKind::Nothing)
            throw ForeignFileAt(session.journalPath, kind);
        throw;
    }
}

void AdoptEarlierLayout(OpenSession& session, bool earlierLayout)
{
    if (!earlierLayout)
        return;
    session.log.moveTo(session.journalPath);
    session.migrated = true;
}

void StartTable(OpenSession& session)
{
    session.table = std::make_unique<RatingsTableWriter>(session.tablePath);
}

// Writes the table from the standing ratings now, waiting for it: a start
// brings it up to date with the journal. A table that cannot be written
// does not stop the session, whose journal holds every rating: the message
// says so.
void WriteTableNow(OpenSession& session)
{
    session.tableRows.emplace(session.ratings);
    session.table->post(session.tableRows->bytes());
    if (const auto failure = session.table->flush())
        session.message += Say(" 評定表を書けませんでした（" + *failure + "）。評定はすべてジャーナル "
                                   + session.journalPath + " にあり、評定のたびに書き直しを試みます。",
                               " The ratings table could not be written (" + *failure
                                   + "); every rating is in the journal " + session.journalPath
                                   + ", and the table is tried again with every rating.");
}

std::vector<SidecarTrial> RecordTrials(const Plan& plan, const std::vector<Trial>& trials)
{
    std::vector<SidecarTrial> recorded;
    recorded.reserve(trials.size());
    for (const Trial& trial : trials)
        recorded.push_back(
            {trial.number, trial.block, plan.rows.at(trial.condition).line, trial.comparisonSide, trial.compLength});
    return recorded;
}

std::string DefaultOutputDir(const std::string& planPath)
{
    const std::size_t slash = planPath.find_last_of('/');
    if (slash == std::string::npos)
        return "results";
    return planPath.substr(0, slash + 1) + "results";
}

std::string JournalFileName(std::string_view participant, std::string_view planPath)
{
    std::string name = ResultsFileName(participant, planPath);
    name.erase(name.size() - std::string_view(".csv").size());
    return name + ".journal.csv";
}

std::size_t FirstIncomplete(const Plan& plan, const OpenSession& session)
{
    std::optional<std::vector<std::int32_t>> repeats;
    std::size_t index = 0;
    while (index < session.trials.size() && TrialComplete(plan, session, index, repeats))
        ++index;
    return index;
}

void RecordRow(OpenSession& session, const ResultRow& row)
{
    session.log.append(row);
    session.ratings.add(row, session.journalPath, 0);
    if (session.table && session.tableRows) {
        session.tableRows->record(row);
        session.table->post(session.tableRows->bytes());
    }
}

void SettleTable(OpenSession& session)
{
    if (!session.table)
        return;
    if (const auto failure = session.table->flush())
        throw Error(Say("評定表を書けませんでした（" + *failure + "）。評定はすべてジャーナル " + session.journalPath
                            + " にあります。同じ参加者IDと計画で起動すると評定表を書き直します。",
                        "the ratings table could not be written (" + *failure + "); every rating is in the journal "
                            + session.journalPath
                            + ", and starting again with the same participant and plan writes the table anew"));
}

std::vector<Trial> PlanTrialSequence(const Plan& plan, TrialOrder order, SidePolicy sides, std::uint64_t seed)
{
    std::vector<ConditionTrials> repeats;
    for (const PlanRow& row : plan.rows)
        repeats.push_back({row.repeats, row.method == Method::Constant ? row.settings.compLengths
                                                                       : std::vector<std::int32_t>{}});
    return MakeTrialSequence(repeats, order, sides, seed);
}

OpenSession StartSession(const Plan& plan, const SessionRequest& request)
{
    CheckParticipant(request.participant);
    const std::string folder = request.outputDir.empty() ? DefaultOutputDir(plan.path) : request.outputDir;

    OpenSession session;
    session.tablePath = folder + "/" + ResultsFileName(request.participant, plan.path);
    session.journalPath = folder + "/" + JournalFileName(request.participant, plan.path);
    session.sidecarPath = folder + "/" + SidecarFileName(request.participant, plan.path);
    const std::string what = SessionDescription(request.participant, plan);
    const auto inUse = [&] { return JournalInUse(session, what); };
    // The session's lock is the journal's, held by the open log from here
    // to the end of the session: an existing journal is locked before its
    // sidecar or rows are looked at, so that no two sessions of the
    // participant and plan ever run at once, nor write each other's files.
    const auto openLog = [&](const std::string& path) {
        if (const PathKind kind = KindAt(path); kind == PathKind::Link || kind == PathKind::Other)
            throw ForeignFileAt(path, kind);
        try {
            return ResultsLog::Open(path);
        } catch (const ResultsInUse&) {
            throw inUse();
        }
    };

    // Without a journal, a results file at the table's name is one of the
    // layout before the journal, which recorded every event there: it is
    // read as the journal, under its lock, and renamed once found to be the
    // session's. A journal that appears meanwhile is another session's,
    // which has just moved that file.
    bool legacy = false;
    bool hasJournal = Exists(session.journalPath);
    if (hasJournal) {
        session.log = openLog(session.journalPath);
    } else if (Exists(session.tablePath)) {
        session.log = openLog(session.tablePath);
        if (Exists(session.journalPath))
            throw inUse();
        legacy = true;
        hasJournal = true;
    }
    std::optional<std::uint64_t> headerPart;
    if (hasJournal)
        headerPart = HeaderPartSize(session.log.path());
    const bool hasSidecar = Exists(session.sidecarPath);

    if (hasJournal && !hasSidecar && !headerPart)
        throw SessionRefused(Say(session.log.path() + " はありますが、その記録ファイル " + session.sidecarPath
                                     + " がないので、" + what + "は再開できません。" + NothingChanged()
                                     + "そのファイルを移動するか、別の参加者IDを選んでください。",
                                 "The file " + session.log.path() + " exists, but not its sidecar "
                                     + session.sidecarPath + ", without which " + what + " cannot be resumed. "
                                     + NothingChanged() + " Move that file away or choose another participant ID."));

    if (hasSidecar) {
        ResumeSession(plan, request, session, {legacy, hasJournal, headerPart});
        return session;
    }

    if (hasJournal) {
        // The journal of a new session is made before its sidecar: one
        // holding no more than its header, without a sidecar, is a session
        // whose start a crash cut short, and starts anew in the same file.
        AdoptEarlierLayout(session, legacy);
        session.tornTail = CompleteHeader(session.log, *headerPart);
    } else {
        try {
            MakeFolders(folder);
        } catch (const FileError& error) {
            throw SessionRefused(Say("保存先フォルダ " + folder + " を作れません: ", "Cannot create the output folder "
                                         + folder + ": ")
                                 + error.reason() + ".");
        }
        session.log = CreateJournal(session, what);
    }

    const std::uint64_t seed = request.seed ? *request.seed : RandomSeed();
    const TrialOrder order = request.order.value_or(TrialOrder::Blocked);
    const SidePolicy sides = request.sides.value_or(SidePolicy::Right);
    session.trials = PlanTrialSequence(plan, order, sides, seed);

    SessionRecord& record = session.record;
    record.participant = request.participant;
    record.planFile = plan.fileName;
    record.planSha256 = plan.sha256;
    record.seed = seed;
    record.order = order;
    record.sides = sides;
    record.trials = RecordTrials(plan, session.trials);
    record.screen = request.screen.value_or(ScreenInfo{});
    record.pixelPitchMm = request.pixelPitchMm.value_or(0);
    record.viewingDistanceCm = request.viewingDistanceCm.value_or(0);
    record.surfaceGapPx = request.surfaceGapPx;
    record.startTime = LocalIsoTime(std::chrono::system_clock::now());
    for (const auto& [value, option] :
         {std::pair(record.pixelPitchMm, "--pixel-pitch"), std::pair(record.viewingDistanceCm, "--viewing-distance")})
        if (!(value > 0) || !std::isfinite(value))
            throw SessionRefused(Say(std::string(option) + " は正の有限の数でなければなりません。",
                                     std::string(option) + " must be a positive, finite number."));
    // Written under the journal's lock, so no other session writes it at
    // the same time. Should it fail, the journal holds only its header, and
    // the next start begins the session anew.
    WriteSidecar(session.sidecarPath, record);
    session.message = Say("参加者 " + request.participant + " の計画 " + plan.fileName + " の新しいセッション："
                              + std::to_string(session.trials.size()) + " 試行、順序 "
                              + std::string(TrialOrderName(record.order)) + "、比較刺激 "
                              + std::string(SidePolicyName(record.sides)) + "、シード " + std::to_string(seed) + "。",
                          "New session of participant " + request.participant + " with the plan " + plan.fileName
                              + ": " + std::to_string(session.trials.size()) + " trials, order "
                              + std::string(TrialOrderName(record.order)) + ", comparison "
                              + std::string(SidePolicyName(record.sides)) + ", seed " + std::to_string(seed) + ".");
    StartTable(session);
    WriteTableNow(session);
    return session;
}

void FinishSession(OpenSession& session)
{
    std::optional<std::string> tableFailure;
    try {
        SettleTable(session);
    } catch (const Error& error) {
        tableFailure = error.what();
    }
    session.record.finished = true;
    WriteSidecar(session.sidecarPath, session.record);
    if (tableFailure)
        throw Error(*tableFailure);
}

} // namespace mlstim
