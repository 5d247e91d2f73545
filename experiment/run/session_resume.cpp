/*
 * Takes up a recorded session again, or refuses to. ResumeSession fills the shared OpenSession in
 * a fixed order: the sidecar's record first, then the trial sequence rebuilt from it and the plan,
 * then the standing ratings read from the journal, and from these the first trial still to be
 * shown. The checks come before the changes to journal and table, and a failed one throws
 * SessionRefused, whose texts tell the user that nothing was changed. A session recorded as
 * finished also ends in a refusal, after its table has been compared with the journal.
 */
#include "experiment/run/session_start.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "experiment/records/journal_check.h"
#include "experiment/run/method_run.h"
#include "files/read_file.h"
#include "language/language.h"

namespace mlstim {

namespace {

// The bytes of a file, or "" when it cannot be read (a table to compare).
std::string FileBytes(const std::string& path)
{
    // The caller only asks whether the table equals the bytes it should have, so a file that
    // cannot be read counts as empty and then differs from any table that has content.
    try {
        return ReadWholeFile(path);
    } catch (const FileError&) {
        return {};
    }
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
    // The record must already be read from the sidecar: both the check and the messages below
    // depend on it.
    const SessionRecord& record = session.record;
    const std::string& path = session.log.path();
    // Never returns: it throws SessionRefused, which derives from Error and is no ResultsError, so
    // neither handler below catches it and wraps the message a second time.
    const auto refuse = [&](std::int64_t line, const std::string& what) {
        throw SessionRefused(path + ": " + Say(std::to_string(line) + " 行目: ", "line " + std::to_string(line) + ": ")
                             + what
                             + Say("。この記録は " + session.sidecarPath
                                       + " のセッションのものと合わないので、そのままにしてあります。",
                                   "; the file does not match the session in " + session.sidecarPath
                                       + ", so it is left as it is. ")
                             + NothingChanged());
    };
    // One check object lives through the whole read, because rules such as "no trial rated twice
    // without a withdrawal between" depend on the rows before. It must be given the rows in file
    // order, and end() after the last.
    JournalCheck check(record);
    try {
        const ResultsSummary summary = ReadResults(path, [&](const ResultRow& row, std::int64_t line) {
            // A row is tested against the record before it is added to the standing ratings. A
            // refusal part-way leaves the earlier rows in session.ratings, so the session must not
            // be used after the throw.
            if (const std::optional<std::string> mismatch = check.row(row))
                refuse(line, *mismatch);
            try {
                session.ratings.add(row, path, line);
            } catch (const ResultsError& error) {
                // Passes on detail() and not what(), since refuse puts the path and the line
                // number in front itself.
                refuse(line, error.detail());
            }
        });
        // The torn line is only noted here. ResumeSession cuts it off later, once the remaining
        // checks have passed, so that a refusal leaves the journal as it was.
        session.tornTail = summary.tornTail;
    } catch (const ResultsError& error) {
        throw SessionRefused(std::string(error.what()) + Say("。", ". ") + NothingChanged());
    }
    // What end() finds concerns the journal as a whole and has no line to name, so the message is
    // built here and not by refuse.
    if (const std::optional<std::string> unfinished = check.end())
        throw SessionRefused(path + ": " + *unfinished
                             + Say("。この記録は " + session.sidecarPath + " のセッションのものと合わないので、そのままにしてあります。",
                                   "; the file does not match the session in " + session.sidecarPath
                                       + ", so it is left as it is. ")
                             + NothingChanged());
}

// The recorded viewing geometry must make sense of every length in degrees.
void CheckRecordedGeometry(const OpenSession& session)
{
    const SessionRecord& record = session.record;
    // Both entries have the type pair of double and const char*, which lets one loop test them and
    // name the sidecar key at fault.
    for (const auto& [value, key] : {std::pair(record.pixelPitchMm, "pixel-pitch-mm"),
                                     std::pair(record.viewingDistanceCm, "viewing-distance-cm")}) {
        // Written as !(value > 0) so that NaN is refused too: NaN > 0 is false, whereas a test for
        // value <= 0 would let it through. Positive infinity passes the first half and is caught
        // by isfinite.
        if (!(value > 0) || !std::isfinite(value))
            throw SessionRefused(session.sidecarPath + Say(": '", ": the key '") + key
                                 + Say("' が正の有限の数ではありません。", "' is not a positive, finite number. ")
                                 + NothingChanged());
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
    // Takes the recorded value before the given one. Swapping the two strings would still compile,
    // but would tell the user that the wrong value is in use.
    const auto note = [&](const std::string& option, const std::string& recorded, const std::string& given) {
        ignored.push_back(Say("記録にある " + option + " " + recorded + " で再開します（指定された " + given
                                  + " は使いません）。",
                              "Resuming with the recorded " + option + " " + recorded + " (the " + given
                                  + " given is not used)."));
    };
    // Here and below, an option left out of the request is an empty optional, which ends the test
    // before it is dereferenced and yields no message.
    if (request.order && *request.order != record.order)
        note("--order", std::string(TrialOrderName(record.order)), std::string(TrialOrderName(*request.order)));
    if (request.seed && *request.seed != record.seed)
        note("--seed", std::to_string(record.seed), std::to_string(*request.seed));
    if (request.sides && *request.sides != record.sides)
        note("--comparison-side", std::string(SidePolicyName(record.sides)),
             std::string(SidePolicyName(*request.sides)));
    // The doubles are compared exactly, without a tolerance: a recorded 0.25 and a given 0.2501
    // count as different.
    if (request.pixelPitchMm && *request.pixelPitchMm != record.pixelPitchMm)
        note("--pixel-pitch", Number(record.pixelPitchMm) + " mm", Number(*request.pixelPitchMm) + " mm");
    if (request.viewingDistanceCm && *request.viewingDistanceCm != record.viewingDistanceCm)
        note("--viewing-distance", Number(record.viewingDistanceCm) + " cm",
             Number(*request.viewingDistanceCm) + " cm");
    // The screen does not go through note, because there is no option to override: the message
    // says that the pitch and distance of the recorded screen stay in use. A difference does not
    // stop the session.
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

} // namespace

// Only the plan line and the comparison length are checked here; number, block and side are taken
// over as recorded.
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
        // With lengths 90, 100 and 110, a constant-stimuli trial recorded with 95 is refused. A
        // trial of any other method passes only with 0, so 100 is refused there even though it may
        // look like a plausible length.
        if (constant ? std::find(lengths.begin(), lengths.end(), recorded.compLength) == lengths.end()
                     : recorded.compLength != 0)
            throw SessionRefused(Say("記録された試行 " + std::to_string(recorded.number) + " の比較刺激の長さ "
                                         + std::to_string(recorded.compLength) + " は、計画 " + plan.fileName + " の "
                                         + std::to_string(recorded.planLine) + " 行目の長さではありません。",
                                     "the recorded trial " + std::to_string(recorded.number) + " presents the comparison length "
                                         + std::to_string(recorded.compLength) + ", which is not one of line "
                                         + std::to_string(recorded.planLine) + " of the plan " + plan.fileName + "."));
        // The offset from the first row becomes the trial's condition, the index by which the
        // plan's rows are looked up when the trial is shown.
        trials.push_back({recorded.number, recorded.block, static_cast<std::size_t>(row - plan.rows.begin()),
                          recorded.comparisonSide, recorded.compLength});
    }
    return trials;
}

// When there is a journal, session.log must already refer to it, since the rows are read from the
// path the log gives. The paths in session must be set as well. On return the session is ready for
// its next trial; every other way out is an exception.
void ResumeSession(const Plan& plan, const SessionRequest& request, OpenSession& session, const FoundFiles& found)
{
    // The names are bound by position, so they must follow the order of the members of FoundFiles.
    const auto [legacy, hasJournal, headerPart] = found;
    const std::string what = SessionDescription(request.participant, plan);
    try {
        session.record = ReadSidecar(session.sidecarPath);
    } catch (const SidecarError& error) {
        throw SessionRefused(std::string(error.what())
                             + Say("。これがないと" + what + "は再開できません。", ". Without it, " + what
                                       + " cannot be resumed. ")
                             + NothingChanged());
    }
    const SessionRecord& record = session.record;
    // Comes before the sequence is rebuilt, because the recorded line numbers mean nothing in a
    // plan whose lines have moved.
    if (record.planSha256 != plan.sha256)
        throw SessionRefused(Say("計画 " + plan.path + " は" + what + "の開始後に変更されています（SHA-256 "
                                     + record.planSha256 + " → " + plan.sha256
                                     + "）。再開すると条件が混ざります。" + NothingChanged()
                                     + "計画を元に戻すか、変更した計画を別のファイル名か別の参加者IDで実施してください。",
                                 "The plan " + plan.path + " has changed since " + what + " began (SHA-256 "
                                     + record.planSha256 + " then, " + plan.sha256
                                     + " now); resuming would mix conditions. " + NothingChanged()
                                     + " Restore the plan, or run the changed plan as a new file or with another "
                                       "participant ID."));
    // The sidecar is found by its file name, so a copied or renamed one could hold another
    // participant's record.
    if (record.participant != request.participant)
        throw SessionRefused(session.sidecarPath
                             + Say(" の参加者は " + record.participant + " で、" + request.participant
                                       + " ではありません。",
                                   " records the participant " + record.participant + ", not "
                                       + request.participant + ". ")
                             + NothingChanged());
    CheckRecordedGeometry(session);
    session.trials = RecordedTrials(plan, record);
    // A journal that is empty or holds only part of its header has no rows to check, so the
    // ratings stay empty.
    if (hasJournal && !headerPart)
        ReadRecordedJournal(session);
    // Each method trial's rows must be what its run state records: they
    // are replayed once now, before anything is written.
    try {
        // Needs both the trials and the ratings, so it must follow the two steps above.
        session.nextTrial = FirstIncomplete(plan, session);
    } catch (const ReplayError& error) {
        throw SessionRefused(session.journalPath + ": " + error.what()
                             + Say("。この記録は " + session.sidecarPath + " のセッションのものと合いません。",
                                   "; the journal does not match the session in " + session.sidecarPath + ". ")
                             + NothingChanged());
    }

    // Stands before the journal is renamed, completed or cut, so none of that happens to a
    // finished session.
    if (record.finished) {
        // A finished session is never run again; only its table, derived
        // from the journal, is made to match it where a crash at the
        // end left it behind.
        std::string refreshed;
        // In the earlier layout the file at tablePath is itself the record of every event,
        // withdrawals included; writing a table there would destroy it.
        if (hasJournal && !legacy) {
            const std::string table = RatingsTableBytes(session.ratings);
            // Comparing first leaves a table that already matches untouched, and lets the message
            // say truthfully that nothing was changed.
            if (FileBytes(session.tablePath) != table) {
                // Must come before the post: session.table is dereferenced on the next line.
                StartTable(session);
                session.table->post(table);
                refreshed = session.table->flush()
                                ? std::string()
                                : Say("評定表 " + session.tablePath + " をジャーナルに合わせて書き直しました。",
                                      "The ratings table " + session.tablePath
                                          + " has been brought up to date from the journal.");
            }
        }
        // Thrown on every path through this block, so the code below runs only for unfinished
        // sessions.
        throw SessionRefused(Say(what + "は終了しています。評定は " + session.tablePath + " にあります。"
                                     + (refreshed.empty() ? NothingChanged() : refreshed)
                                     + "もう一度実施するには別の参加者IDを選んでください。",
                                 "The session of participant " + request.participant + " with the plan "
                                     + plan.fileName + " is finished; its results are in " + session.tablePath
                                     + ". " + (refreshed.empty() ? NothingChanged() : refreshed)
                                     + " Choose another participant ID to run the plan again."));
    }

    session.resumed = true;
    session.ignored = IgnoredValues(request, record);
    if (hasJournal && headerPart) {
        // A crash while the file was being made left it empty or with
        // part of its header: there is no rating to keep.
        AdoptEarlierLayout(session, legacy);
        // Replaces the torn tail that was never set on this path, as the journal was not read; the
        // message below then reports whatever part of a header was found.
        session.tornTail = CompleteHeader(session.log, *headerPart);
    } else if (hasJournal) {
        // The layout is adopted before the cut, so that the piece kept aside is named after the
        // journal and not after the old results file.
        AdoptEarlierLayout(session, legacy);
        if (session.tornTail)
            session.log.cutTornTail(session.tornTail->offset);
    } else {
        // A sidecar without its journal (one that was moved away): the
        // session has no ratings to resume from.
        session.log = CreateJournal(session, what);
    }
    session.nextTrial = FirstIncomplete(plan, session);

    const std::string count = std::to_string(session.trials.size());
    // nextTrial counts from 0 and the message from 1: with 12 of 40 trials complete in sequence,
    // nextTrial is 12 and the text says trial 13 of 40. The rated count covers standing ratings
    // only, so completed trials of other methods are not in it.
    session.message = Say(what + "を再開します：全 " + count + " 試行の " + std::to_string(session.nextTrial + 1)
                              + " 試行目から（評定済み " + std::to_string(session.ratings.count()) + "、シード "
                              + std::to_string(record.seed) + "、順序 " + std::string(TrialOrderName(record.order))
                              + "、比較刺激 " + std::string(SidePolicyName(record.sides)) + "、記録どおり）。",
                          "Resuming " + what + " at trial " + std::to_string(session.nextTrial + 1) + " of "
                              + count + " (" + std::to_string(session.ratings.count()) + " rated; seed "
                              + std::to_string(record.seed) + ", order "
                              + std::string(TrialOrderName(record.order)) + ", comparison "
                              + std::string(SidePolicyName(record.sides)) + ", as recorded).");
    // Replaces the message, which would otherwise speak of trial 41 of 40. It must stay ahead of
    // the additions below, or they would be lost.
    if (session.nextTrial == session.trials.size())
        session.message = Say(what + "の全試行の評定が済んでいます。終了の記録だけが残っています。",
                              "Every trial of " + what + " is rated; the session only needs to be closed.");
    if (session.migrated)
        session.message += Say(" 以前の形式の結果ファイルをジャーナル " + session.journalPath
                                   + " に名前を変え、評定表 " + session.tablePath + " を作り直しました。",
                               " The results file of the earlier layout is now the journal "
                                   + session.journalPath + ", and the ratings table " + session.tablePath
                                   + " has been made from it.");
    // The name given here must match the one under which the cut piece is kept: a tail at offset
    // 812 is reported as the log's path followed by ".torn-812".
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
    // The table comes last because a migrated session's old results file held the table's name
    // until it was renamed to the journal's.
    StartTable(session);
    WriteTableNow(session);
}

} // namespace mlstim
