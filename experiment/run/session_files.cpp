#include "experiment/run/session_files.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "experiment/records/journal_check.h"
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

// The bytes of a file, or "" when it cannot be read (a table to compare).
std::string FileBytes(const std::string& path)
{
    try {
        return ReadWholeFile(path);
    } catch (const FileError&) {
        return {};
    }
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
    return Say("参加者 ", "the session of participant ") + participant + Say(" の計画 ", " with the plan ")
           + plan.fileName + Say(" のセッション", "");
}

std::string Nothing()
{
    return Say("何も変更していません。", "Nothing was changed.");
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
        + Nothing() + Say("それを移動してから、もう一度始めてください。", " Move it away and start again."));
}

// Reads the journal of a recorded session and checks that it belongs to it
// and could have been written by it: every row of this participant, plan
// and seed, its trial in the sequence showing the recorded plan line,
// block and comparison side, no trial rated twice without a withdrawal
// between, no withdrawal of a trial not rated, and, where the sidecar says
// the session finished, every trial done (JournalCheck, as the analysis
// checks it). Anything else is refused, naming the line, before a row is
// written.
void ReadRecordedJournal(OpenSession& session)
{
    const SessionRecord& record = session.record;
    const std::string& path = session.log.path();
    const auto refuse = [&](std::int64_t line, const std::string& what) {
        throw SessionRefused(path + ": " + Say(std::to_string(line) + " 行目: ", "line " + std::to_string(line) + ": ")
                             + what
                             + Say("。この記録は " + session.sidecarPath
                                       + " のセッションのものと合わないので、そのままにしてあります。",
                                   "; the file does not match the session in " + session.sidecarPath
                                       + ", so it is left as it is. ")
                             + Nothing());
    };
    JournalCheck check(record);
    try {
        const ResultsSummary summary = ReadResults(path, [&](const ResultRow& row, std::int64_t line) {
            if (const std::optional<std::string> mismatch = check.row(row))
                refuse(line, *mismatch);
            try {
                session.ratings.add(row, path, line);
            } catch (const ResultsError& error) {
                refuse(line, error.detail());
            }
        });
        session.tornTail = summary.tornTail;
    } catch (const ResultsError& error) {
        throw SessionRefused(std::string(error.what()) + Say("。", ". ") + Nothing());
    }
    if (const std::optional<std::string> unfinished = check.end())
        throw SessionRefused(path + ": " + *unfinished
                             + Say("。この記録は " + session.sidecarPath + " のセッションのものと合わないので、そのままにしてあります。",
                                   "; the file does not match the session in " + session.sidecarPath
                                       + ", so it is left as it is. ")
                             + Nothing());
}

// The recorded viewing geometry must make sense of every length in degrees.
void CheckRecordedGeometry(const OpenSession& session)
{
    const SessionRecord& record = session.record;
    for (const auto& [value, key] : {std::pair(record.pixelPitchMm, "pixel-pitch-mm"),
                                     std::pair(record.viewingDistanceCm, "viewing-distance-cm")}) {
        if (!(value > 0) || !std::isfinite(value))
            throw SessionRefused(session.sidecarPath + Say(": '", ": the key '") + key
                                 + Say("' が正の有限の数ではありません。", "' is not a positive, finite number. ")
                                 + Nothing());
    }
}

std::string Number(double value)
{
    // As a stream writes a double by default: six significant digits.
    return fmt::format("{:g}", value);
}

// Each value the request gives that the resumed session does not use,
// because the record says otherwise.
std::vector<std::string> IgnoredValues(const SessionRequest& request, const SessionRecord& record)
{
    std::vector<std::string> ignored;
    const auto note = [&](const std::string& option, const std::string& recorded, const std::string& given) {
        ignored.push_back(Say("記録にある " + option + " " + recorded + " で再開します（指定された " + given
                                  + " は使いません）。",
                              "Resuming with the recorded " + option + " " + recorded + " (the " + given
                                  + " given is not used)."));
    };
    if (request.order && *request.order != record.order)
        note("--order", std::string(TrialOrderName(record.order)), std::string(TrialOrderName(*request.order)));
    if (request.seed && *request.seed != record.seed)
        note("--seed", std::to_string(record.seed), std::to_string(*request.seed));
    if (request.sides && *request.sides != record.sides)
        note("--comparison-side", std::string(SidePolicyName(record.sides)),
             std::string(SidePolicyName(*request.sides)));
    if (request.pixelPitchMm && *request.pixelPitchMm != record.pixelPitchMm)
        note("--pixel-pitch", Number(record.pixelPitchMm) + " mm", Number(*request.pixelPitchMm) + " mm");
    if (request.viewingDistanceCm && *request.viewingDistanceCm != record.viewingDistanceCm)
        note("--viewing-distance", Number(record.viewingDistanceCm) + " cm",
             Number(*request.viewingDistanceCm) + " cm");
    if (request.screen && *request.screen != record.screen) {
        const auto screen = [](const ScreenInfo& info) {
            return std::to_string(info.widthPx) + "×" + std::to_string(info.heightPx) + " px, ×" + Number(info.scale);
        };
        ignored.push_back(Say("この画面（" + screen(*request.screen) + "）は記録された画面（" + screen(record.screen)
                                  + "）と違います。記録された画素ピッチと距離で再開します。",
                              "This screen (" + screen(*request.screen) + ") differs from the recorded one ("
                                  + screen(record.screen) + "); resuming with the recorded pixel pitch and distance."));
    }
    return ignored;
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

} // namespace

std::vector<SidecarTrial> RecordTrials(const Plan& plan, const std::vector<Trial>& trials)
{
    std::vector<SidecarTrial> recorded;
    recorded.reserve(trials.size());
    for (const Trial& trial : trials)
        recorded.push_back(
            {trial.number, trial.block, plan.rows.at(trial.condition).line, trial.comparisonSide, trial.compLength});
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
            throw SessionRefused(Say("記録された試行 " + std::to_string(recorded.number) + " は計画 "
                                         + plan.fileName + " の " + std::to_string(recorded.planLine)
                                         + " 行目を示していますが、その行は条件ではありません。",
                                     "the recorded trial " + std::to_string(recorded.number) + " shows line "
                                         + std::to_string(recorded.planLine) + ", which is no condition of the plan "
                                         + plan.fileName));
        // A constant-stimuli trial presents one of its row's lengths; no
        // other trial has one of its own.
        const std::vector<std::int32_t>& lengths = row->settings.compLengths;
        const bool constant = row->method == Method::Constant;
        if (constant ? std::find(lengths.begin(), lengths.end(), recorded.compLength) == lengths.end()
                     : recorded.compLength != 0)
            throw SessionRefused(Say("記録された試行 " + std::to_string(recorded.number) + " の比較刺激の長さ "
                                         + std::to_string(recorded.compLength) + " は、計画 " + plan.fileName + " の "
                                         + std::to_string(recorded.planLine) + " 行目の長さではありません。",
                                     "the recorded trial " + std::to_string(recorded.number) + " presents the comparison length "
                                         + std::to_string(recorded.compLength) + ", which is not one of line "
                                         + std::to_string(recorded.planLine) + " of the plan " + plan.fileName + "."));
        trials.push_back({recorded.number, recorded.block, static_cast<std::size_t>(row - plan.rows.begin()),
                          recorded.comparisonSide, recorded.compLength});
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

OpenSession StartSession(const Plan& plan, const SessionRequest& request)
{
    CheckParticipant(request.participant);
    const std::string folder = request.outputDir.empty() ? DefaultOutputDir(plan.path) : request.outputDir;

    OpenSession session;
    session.tablePath = folder + "/" + ResultsFileName(request.participant, plan.path);
    session.journalPath = folder + "/" + JournalFileName(request.participant, plan.path);
    session.sidecarPath = folder + "/" + SidecarFileName(request.participant, plan.path);
    const std::string what = Describe(request.participant, plan);
    const auto inUse = [&] {
        return SessionRefused(Say("ジャーナル " + session.journalPath + " は別のセッションが使用中です（" + what
                                      + "が実行中です）。" + Nothing() + "そちらを先に閉じてください。",
                                  "The journal " + session.journalPath + " is in use by another session: " + what
                                      + " is running now. " + Nothing() + " Close that session first."));
    };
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
    // A new journal is made with O_EXCL: a journal that another session
    // made a moment ago is that session's; a link or anything else that
    // appeared at the name is said to be what it is.
    const auto createLog = [&] {
        try {
            return ResultsLog::Create(session.journalPath);
        } catch (const ResultsWriteError&) {
            const PathKind kind = KindAt(session.journalPath);
            if (kind == PathKind::RegularFile)
                throw inUse();
            if (kind != PathKind::Nothing)
                throw ForeignFileAt(session.journalPath, kind);
            throw;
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
                                     + " がないので、" + what + "は再開できません。" + Nothing()
                                     + "そのファイルを移動するか、別の参加者IDを選んでください。",
                                 "The file " + session.log.path() + " exists, but not its sidecar "
                                     + session.sidecarPath + ", without which " + what + " cannot be resumed. "
                                     + Nothing() + " Move that file away or choose another participant ID."));

    // The table is written from here on by its own thread; the first write
    // below brings it up to date with the journal.
    const auto startTable = [&] { session.table = std::make_unique<RatingsTableWriter>(session.tablePath); };
    // The results file of the layout before the journal becomes the journal.
    const auto migrate = [&] {
        if (!legacy)
            return;
        session.log.moveTo(session.journalPath);
        session.migrated = true;
    };

    if (hasSidecar) {
        try {
            session.record = ReadSidecar(session.sidecarPath);
        } catch (const SidecarError& error) {
            throw SessionRefused(std::string(error.what())
                                 + Say("。これがないと" + what + "は再開できません。", ". Without it, " + what
                                           + " cannot be resumed. ")
                                 + Nothing());
        }
        const SessionRecord& record = session.record;
        if (record.planSha256 != plan.sha256)
            throw SessionRefused(Say("計画 " + plan.path + " は" + what + "の開始後に変更されています（SHA-256 "
                                         + record.planSha256 + " → " + plan.sha256
                                         + "）。再開すると条件が混ざります。" + Nothing()
                                         + "計画を元に戻すか、変更した計画を別のファイル名か別の参加者IDで実施してください。",
                                     "The plan " + plan.path + " has changed since " + what + " began (SHA-256 "
                                         + record.planSha256 + " then, " + plan.sha256
                                         + " now); resuming would mix conditions. " + Nothing()
                                         + " Restore the plan, or run the changed plan as a new file or with another "
                                           "participant ID."));
        if (record.participant != request.participant)
            throw SessionRefused(session.sidecarPath
                                 + Say(" の参加者は " + record.participant + " で、" + request.participant
                                           + " ではありません。",
                                       " records the participant " + record.participant + ", not "
                                           + request.participant + ". ")
                                 + Nothing());
        CheckRecordedGeometry(session);
        session.trials = RecordedTrials(plan, record);
        if (hasJournal && !headerPart)
            ReadRecordedJournal(session);
        // Each method trial's rows must be what its run state records: they
        // are replayed once now, before anything is written.
        try {
            session.nextTrial = FirstIncomplete(plan, session);
        } catch (const ReplayError& error) {
            throw SessionRefused(session.journalPath + ": " + error.what()
                                 + Say("。この記録は " + session.sidecarPath + " のセッションのものと合いません。",
                                       "; the journal does not match the session in " + session.sidecarPath + ". ")
                                 + Nothing());
        }

        if (record.finished) {
            // A finished session is never run again; only its table, derived
            // from the journal, is made to match it where a crash at the
            // end left it behind.
            std::string refreshed;
            if (hasJournal && !legacy) {
                const std::string table = RatingsTableBytes(session.ratings);
                if (FileBytes(session.tablePath) != table) {
                    startTable();
                    session.table->post(table);
                    refreshed = session.table->flush()
                                    ? std::string()
                                    : Say("評定表 " + session.tablePath + " をジャーナルに合わせて書き直しました。",
                                          "The ratings table " + session.tablePath
                                              + " has been brought up to date from the journal.");
                }
            }
            throw SessionRefused(Say(what + "は終了しています。評定は " + session.tablePath + " にあります。"
                                         + (refreshed.empty() ? Nothing() : refreshed)
                                         + "もう一度実施するには別の参加者IDを選んでください。",
                                     "The session of participant " + request.participant + " with the plan "
                                         + plan.fileName + " is finished; its results are in " + session.tablePath
                                         + ". " + (refreshed.empty() ? Nothing() : refreshed)
                                         + " Choose another participant ID to run the plan again."));
        }

        session.resumed = true;
        session.ignored = IgnoredValues(request, record);
        if (hasJournal && headerPart) {
            // A crash while the file was being made left it empty or with
            // part of its header: there is no rating to keep.
            migrate();
            session.tornTail = CompleteHeader(session.log, *headerPart);
        } else if (hasJournal) {
            migrate();
            if (session.tornTail)
                session.log.cutTornTail(session.tornTail->offset);
        } else {
            // A sidecar without its journal (one that was moved away): the
            // session has no ratings to resume from.
            session.log = createLog();
        }
        session.nextTrial = FirstIncomplete(plan, session);

        const std::string count = std::to_string(session.trials.size());
        session.message = Say(what + "を再開します：全 " + count + " 試行の " + std::to_string(session.nextTrial + 1)
                                  + " 試行目から（評定済み " + std::to_string(session.ratings.count()) + "、シード "
                                  + std::to_string(record.seed) + "、順序 " + std::string(TrialOrderName(record.order))
                                  + "、比較刺激 " + std::string(SidePolicyName(record.sides)) + "、記録どおり）。",
                              "Resuming " + what + " at trial " + std::to_string(session.nextTrial + 1) + " of "
                                  + count + " (" + std::to_string(session.ratings.count()) + " rated; seed "
                                  + std::to_string(record.seed) + ", order "
                                  + std::string(TrialOrderName(record.order)) + ", comparison "
                                  + std::string(SidePolicyName(record.sides)) + ", as recorded).");
        if (session.nextTrial == session.trials.size())
            session.message = Say(what + "の全試行の評定が済んでいます。終了の記録だけが残っています。",
                                  "Every trial of " + what + " is rated; the session only needs to be closed.");
        if (session.migrated)
            session.message += Say(" 以前の形式の結果ファイルをジャーナル " + session.journalPath
                                       + " に名前を変え、評定表 " + session.tablePath + " を作り直しました。",
                                   " The results file of the earlier layout is now the journal "
                                       + session.journalPath + ", and the ratings table " + session.tablePath
                                       + " has been made from it.");
        if (session.tornTail)
            session.message += Say(" ジャーナルの最後の行（" + std::to_string(session.tornTail->line) + " 行目、"
                                       + std::to_string(session.tornTail->bytes)
                                       + " バイト）は中断で書きかけのまま残ったもので、確定した評定ではないので数えず、"
                                       + session.log.path() + ".torn-" + std::to_string(session.tornTail->offset)
                                       + " に移しました。",
                                   " The journal ended in a torn line (line " + std::to_string(session.tornTail->line)
                                       + ", " + std::to_string(session.tornTail->bytes)
                                       + " bytes, left by an interrupted write); it held no confirmed rating, was "
                                         "not counted, and has been moved to "
                                       + session.log.path() + ".torn-" + std::to_string(session.tornTail->offset) + ".");
        for (const std::string& ignored : session.ignored)
            session.message += " " + ignored;
        startTable();
        WriteTableNow(session);
        return session;
    }

    if (hasJournal) {
        // The journal of a new session is made before its sidecar: one
        // holding no more than its header, without a sidecar, is a session
        // whose start a crash cut short, and starts anew in the same file.
        migrate();
        session.tornTail = CompleteHeader(session.log, *headerPart);
    } else {
        try {
            MakeFolders(folder);
        } catch (const FileError& error) {
            throw SessionRefused(Say("保存先フォルダ " + folder + " を作れません: ", "Cannot create the output folder "
                                         + folder + ": ")
                                 + error.reason() + ".");
        }
        session.log = createLog();
    }

    std::vector<ConditionTrials> repeats;
    for (const PlanRow& row : plan.rows)
        repeats.push_back({row.repeats, row.method == Method::Constant ? row.settings.compLengths
                                                                       : std::vector<std::int32_t>{}});
    const std::uint64_t seed = request.seed ? *request.seed : RandomSeed();
    const TrialOrder order = request.order.value_or(TrialOrder::Blocked);
    const SidePolicy sides = request.sides.value_or(SidePolicy::Right);
    session.trials = MakeTrialSequence(repeats, order, sides, seed);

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
    startTable();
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
