/*
 * Carries out what a browser asks of one session. The requests open, line and finish find the plan
 * and the session's Live entry, lock that entry's mutex until they return, and refuse while
 * another browser's hold lasts. EnsureOpen then loads the recorded session if it is not open yet,
 * and Hold gives the hold to the caller. After that, open answers with the count of lines held,
 * line appends the one at the next place, and finish closes the session. Both line and finish are
 * checked against what Live keeps between requests, so that state changes only once a step has
 * succeeded.
 */
#include "serve/live_session.h"

#include <iostream>

#include "experiment/base/local_time.h"
#include "experiment/design/participant.h"
#include "experiment/records/sidecar.h"
#include "experiment/run/method_run.h"
#include "files/read_file.h"
#include "language/language.h"

// A browser's requests on one session: opening it with its sidecar, each
// journal line, the finish, the release; each checked by the session
// code a desktop session resumes with, and written before it is answered.

namespace mlstim {

namespace {

using Live = Study::Live;

// Trial numbers start at 1, so the loop runs up to and including the count. A trial with both a
// rating and a presentation counts once.
std::int64_t Answered(const OpenSession& session)
{
    std::int64_t answered = 0;
    const std::int32_t count = static_cast<std::int32_t>(session.record.trials.size());
    for (std::int32_t number = 1; number <= count; ++number)
        if (session.ratings.rating(number) || session.ratings.presented(number))
            ++answered;
    return answered;
}


// The session's holder is another browser whose hold has not lapsed.
bool HeldByAnother(const Live& live, const std::string& client, Study::Clock::time_point now)
{
    // All three conditions are needed: a released session keeps its last client, so held has to be
    // tested too. With HoldTime at 30 s and a last request at second 100, another browser is
    // turned away at 129 and let in at 130.
    return live.held && live.client != client && now - live.lastSeen < Study::HoldTime;
}

std::string InUseMessage(const Live& live)
{
    return Say("参加者 " + live.participant + " の計画 " + live.plan
                   + " のセッションは、別のブラウザーで実行中です。何も変更していません。そちらを先に閉じてください。",
               "The session of participant " + live.participant + " with the plan " + live.plan
                   + " is running in another browser. Nothing was changed. Close that one first.");
}

std::string FinishedMessage(const std::string& participant, const Plan& plan)
{
    return Say(SessionDescription(participant, plan) + "は終了しています。" + NothingChanged(),
               "The " + SessionDescription(participant, plan) + " is finished. " + NothingChanged());
}

// Opens the recorded session as the desktop resumes it, when no browser
// has it open: its journal is checked against its sidecar and the plan,
// locked, and read again for the lines it holds.
void EnsureOpen(const Study& study, Live& live, const Plan& plan)
{
    // An open session is used as it stands; the journal is read again only after Close, or at the
    // session's first use.
    if (live.open)
        return;
    SessionRequest request;
    request.participant = live.participant;
    request.outputDir = study.resultsDir();
    std::unique_ptr<OpenSession> session;
    std::string journal;
    try {
        session = std::make_unique<OpenSession>(StartSession(plan, request));
        journal = ReadWholeFile(session->journalPath);
    } catch (const SessionRefused& refused) {
        Refuse(study, 409, refused.message());
    } catch (const Error& error) {
        Refuse(study, 500, error.message());
    }
    // Cuts the journal into lines that keep their line break, leaving out the header. For
    // "h\r\na\r\nb\r\n" the first break is at 2, giving "a\r\n" from 3 and then "b\r\n" from 6;
    // the break at 8 is the last byte, so the loop ends. A journal with only a header gives no
    // lines.
    std::vector<std::string> lines;
    std::size_t start = journal.find('\n');
    while (start != std::string::npos && start + 1 < journal.size()) {
        const std::size_t end = journal.find('\n', start + 1);
        lines.push_back(journal.substr(start + 1, end - start));
        start = end;
    }
    const std::string name = FileNameOf(session->journalPath);
    // The reader and the check start afresh and go through each stored row in order, so that the
    // next line a browser sends is judged as the continuation of these.
    live.reader = std::make_unique<ResultLineReader>(name);
    live.check.emplace(session->record);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text(lines[i].data(), lines[i].size() - 2);
        (void)live.check->row(live.reader->read(text, static_cast<std::int64_t>(i) + 2));
    }
    live.lines = std::move(lines);
    live.total = static_cast<std::int64_t>(session->record.trials.size());
    live.answered = Answered(*session);
    live.recorded = true;
    // Set last, since the test at the top takes a non-null open as fully loaded. If reading a row
    // raises an error, the session stays closed and the next request loads it from the start.
    live.open = std::move(session);
}


// The request's browser takes (or keeps) the hold of the session.
void CheckClient(const Study& study, const std::string& client)
{
    if (client.empty() || client.size() > 100)
        Refuse(study, 400, Say("ブラウザーの識別子がありません。", "The browser's identifier is missing."));
}

// Renews the hold of the browser that has it, or takes one that was released or has lapsed. The
// caller must have live.mutex locked, as the test and the change have to be one step.
void Hold(const Study& study, Live& live, const std::string& client, Study::Clock::time_point now)
{
    if (HeldByAnother(live, client, now))
        Refuse(study, 409, InUseMessage(live));
    live.client = client;
    live.held = true;
    live.lastSeen = now;
}

} // namespace

StoredSession Study::stored(const std::string& participant, const std::string& plan)
{
    // Called only for its refusal of an unknown plan; the entry itself is not used.
    planEntry(plan);
    if (const std::string problem = ParticipantProblem(participant); !problem.empty())
        Refuse(*this, 400, problem);
    // A session the server has never seen has nothing stored: asking keeps
    // nothing in memory.
    const std::shared_ptr<Live> live = known(participant, plan);
    if (!live)
        return {};
    std::lock_guard lock(live->mutex);
    StoredSession stored;
    try {
        stored.sidecar = ReadWholeFileIfAny(live->sidecarPath);
        stored.journal = ReadWholeFileIfAny(live->journalPath);
    } catch (const Error& error) {
        Refuse(*this, 500, error.message());
    }
    stored.finished = live->finished;
    if (stored.journal) {
        // Counts line breaks and takes one off for the header: three breaks are two lines. An
        // empty journal would give -1, which max turns into 0. A last line without its break is
        // not counted.
        const auto breaks = std::count(stored.journal->begin(), stored.journal->end(), '\n');
        stored.lines = std::max<std::int64_t>(0, breaks - 1);
    }
    return stored;
}

std::int64_t Study::open(const std::string& participant, const std::string& plan, const std::string& client,
                         const std::string& sidecar)
{
    CheckClient(*this, client);
    const PlanEntry& entry = planEntry(plan);
    const std::shared_ptr<Live> live = this->live(participant, plan);
    std::lock_guard lock(live->mutex);
    const Clock::time_point now = Clock::now();
    // Tested before anything is parsed or written, but the hold is taken only at the end by Hold,
    // so a refused open does not take the session from anyone.
    if (HeldByAnother(*live, client, now))
        Refuse(*this, 409, InUseMessage(*live));

    const std::string name = SidecarFileName(participant, plan);
    SessionRecord record;
    try {
        record = ParseSidecar(sidecar, name);
    } catch (const Error& error) {
        Refuse(*this, 400, error.message());
    }
    // Writing the parsed record out again must give the same bytes. That holds the browser to the
    // server's own form of the sidecar, which lets the comparison with the file below be one of
    // plain bytes.
    if (SidecarJson(record) != sidecar || record.participant != participant || record.planFile != plan || record.finished)
        Refuse(*this, 400,
               Say(name + " は、参加者 " + participant + " の計画 " + plan + " の始まったセッションの記録ではありません。",
                   name + " is not the record of a started session of participant " + participant + " with the plan "
                       + plan + "."));
    std::optional<std::string> onDisk;
    try {
        onDisk = ReadWholeFileIfAny(live->sidecarPath);
    } catch (const Error& error) {
        Refuse(*this, 500, error.message());
    }
    // A browser that resumes sends the very bytes on the disk and passes. Anything else would mix
    // two records of one session, for instance two trial sequences, so it is refused and the file
    // stays as it is.
    if (onDisk && *onDisk != sidecar) {
        if (live->finished)
            Refuse(*this, 409, FinishedMessage(participant, entry.plan));
        Refuse(*this, 409,
               Say("サーバーには、" + SessionDescription(participant, entry.plan)
                       + "の別の記録があります。" + NothingChanged() + "ページを開き直すと、その続きから再開します。",
                   "The server holds another record of the " + SessionDescription(participant, entry.plan) + ". "
                       + NothingChanged() + " Open the page again to resume it."));
    }
    if (!onDisk) {
        // A new session on the server: the record must be of this plan,
        // its sequence of the plan's lines.
        try {
            // The plan's name alone does not show that its content is the same, so the hashes are
            // compared before the sidecar is written.
            if (record.planSha256 != entry.plan.sha256)
                throw SessionRefused(Say(name + " の計画は、この研究の " + plan + " と内容が違います。" + NothingChanged(),
                                         "The plan of " + name + " differs from the study's " + plan + ". "
                                             + NothingChanged()));
            (void)RecordedTrials(entry.plan, record);
            WriteSidecar(live->sidecarPath, record);
            // An ID of the form --assign-ids hands out, come with the link,
            // is never handed out again.
            std::lock_guard ids(m_mutex);
            // The larger number stays, so an ID that comes late cannot lower the counter: with 7
            // assigned, 4 leaves 7 and 12 makes it 12. m_mutex is taken here while live->mutex is
            // held; taking the two in the opposite order elsewhere could deadlock.
            m_lastAssigned = std::max(m_lastAssigned, AssignedNumber(participant));
        } catch (const SessionRefused& refused) {
            Refuse(*this, 409, refused.message());
        } catch (const Error& error) {
            Refuse(*this, 500, error.message());
        }
        live->lastActivity = LocalIsoTime(std::chrono::system_clock::now());
    }
    EnsureOpen(*this, *live, entry.plan);
    Hold(*this, *live, client, now);
    // The browser goes on from this count: the next place it sends is the count plus 1.
    return static_cast<std::int64_t>(live->lines.size());
}

std::int64_t Study::line(const std::string& participant, const std::string& plan, const std::string& client,
                         std::int64_t place, const std::string& text)
{
    CheckClient(*this, client);
    const PlanEntry& entry = planEntry(plan);
    const std::shared_ptr<Live> live = this->live(participant, plan);
    std::lock_guard lock(live->mutex);
    const Clock::time_point now = Clock::now();
    if (HeldByAnother(*live, client, now))
        Refuse(*this, 409, InUseMessage(*live));
    // A session must have been opened on the server once; after that, a closed one is loaded again
    // from its files.
    if (!live->open && !live->recorded)
        Refuse(*this, 409, Say("セッションがまだサーバーにありません。", "The session is not on the server yet."));
    if (live->finished)
        Refuse(*this, 409, FinishedMessage(participant, entry.plan));
    EnsureOpen(*this, *live, entry.plan);
    Hold(*this, *live, client, now);

    const auto stored = static_cast<std::int64_t>(live->lines.size());
    const std::string name = FileNameOf(live->journalPath);
    // No session has this many lines; a larger place is no place.
    constexpr std::int64_t MaxPlace = std::int64_t{1} << 40;
    const auto lineSay = [&](const std::string& what) {
        // The journal's line number is place + 1 because of the header. An impossible place is
        // shown as "?", which also keeps the addition from overflowing.
        const std::string line = place < 1 || place > MaxPlace ? "?" : std::to_string(place + 1);
        return name + Say(": " + line + " 行目: ", ": line " + line + ": ") + what;
    };
    if (place < 1 || place > MaxPlace)
        Refuse(*this, 400, lineSay(Say("行の位置がありません", "the line's place is missing")));
    // Places start at 1. With 5 lines stored, place 5 is compared with lines[4], place 6 is
    // appended and place 7 is refused. A line sent again, say because its answer was lost, is
    // acknowledged with the full count and not written twice.
    if (place <= stored) {
        if (live->lines[static_cast<std::size_t>(place - 1)] == text)
            return stored;
        Refuse(*this, 409, lineSay(Say("サーバーにはこの位置に別の行があります", "the server holds another line at this place")));
    }
    if (place > stored + 1)
        Refuse(*this, 409,
               lineSay(Say("サーバーにある行は " + std::to_string(stored) + " 行です。先にその次の行を送ってください",
                           "the server holds " + std::to_string(stored) + " lines: send the next one first")));
    // The first CR or LF must be the one that begins the ending. "a,b\r\n" has it at 3, which is 5
    // - 2; "a\nb\r\n" has one at 1 and is refused, as it would put two lines in the journal.
    if (text.size() < 2 || !text.ends_with("\r\n") || text.find_first_of("\r\n") != text.size() - 2)
        Refuse(*this, 422, lineSay(Say("1行の記録ではありません", "not one line of the journal")));

    OpenSession& session = *live->open;
    // The row is tried on copies of the check and the ratings, so a refused row leaves the
    // session's own as they were.
    JournalCheck check(*live->check);
    EffectiveRatings ratings = session.ratings;
    const ResultRow* row = nullptr; // the reader's, until its next line
    try {
        row = &live->reader->read(std::string_view(text).substr(0, text.size() - 2), place + 1);
        // The row written out again must equal the text sent. Refuse raises a StudyRefusal, which
        // the ResultsError handler below does not catch.
        if (FormatResultRow(*row) != text)
            Refuse(*this, 422, lineSay(Say("セッションが書く形の行ではありません", "not a line as the session writes it")));
        if (const std::optional<std::string> mismatch = check.row(*row))
            Refuse(*this, 422, lineSay(*mismatch));
        ratings.add(*row, name, place + 1);
    } catch (const ResultsError& error) {
        Refuse(*this, 422, error.message());
    }
    try {
        RecordRow(session, *row);
    } catch (const Error& error) {
        // The journal could not take the line: the session is closed, so
        // that the next request opens it again as a resumed session, which
        // cuts off whatever part of the line reached the file.
        Close(*live);
        Refuse(*this, 500, error.message());
    }
    // The table is up to date before the browser hears the line is stored.
    // One that cannot be written does not refuse the line, which the
    // journal holds: the next start writes the table from it.
    try {
        SettleTable(session);
    } catch (const Error& error) {
        std::cerr << "mlstim-serve: " << Say("警告: ", "warning: ") << error.message() << '\n';
    }
    // The check and the lines move on only after RecordRow has succeeded; moved earlier, a failed
    // write would leave the server counting a line the journal lacks.
    live->check.emplace(check);
    live->lines.push_back(text);
    live->answered = Answered(session);
    live->lastActivity = LocalIsoTime(std::chrono::system_clock::now());
    return stored + 1;
}

void Study::finish(const std::string& participant, const std::string& plan, const std::string& client,
                   const std::string& sidecar)
{
    CheckClient(*this, client);
    const PlanEntry& entry = planEntry(plan);
    const std::shared_ptr<Live> live = this->live(participant, plan);
    std::lock_guard lock(live->mutex);
    const Clock::time_point now = Clock::now();
    // Tested before the hold, so a finish sent again is answered whoever holds the session.
    if (live->finished) {
        // Sent again: the same record is acknowledged.
        std::optional<std::string> onDisk;
        try {
            onDisk = ReadWholeFileIfAny(live->sidecarPath);
        } catch (const Error& error) {
            Refuse(*this, 500, error.message());
        }
        if (onDisk == sidecar)
            return;
        Refuse(*this, 409, FinishedMessage(participant, entry.plan));
    }
    if (HeldByAnother(*live, client, now))
        Refuse(*this, 409, InUseMessage(*live));
    if (!live->recorded)
        Refuse(*this, 409, Say("セッションがまだサーバーにありません。", "The session is not on the server yet."));
    EnsureOpen(*this, *live, entry.plan);
    Hold(*this, *live, client, now);

    OpenSession& session = *live->open;
    const std::string name = FileNameOf(session.sidecarPath);
    SessionRecord record;
    try {
        record = ParseSidecar(sidecar, name);
    } catch (const Error& error) {
        Refuse(*this, 400, error.message());
    }
    // Apart from the finished flag, the record must equal the one the session was opened with;
    // finishing cannot change anything else in it.
    SessionRecord unfinished = record;
    unfinished.finished = false;
    if (!record.finished || SidecarJson(record) != sidecar || unfinished != session.record)
        Refuse(*this, 400,
               Say(name + " は、このセッションの終了の記録ではありません。", name + " is not the record of this session finished."));
    try {
        // An index equal to the number of trials means that none is incomplete.
        if (FirstIncomplete(entry.plan, session) != session.trials.size())
            Refuse(*this, 409,
                   Say("まだ終わっていない試行があります。サーバーには " + std::to_string(live->lines.size())
                           + " 行が届いています。",
                       "Some trials are not done yet. The server has received " + std::to_string(live->lines.size())
                           + " lines."));
        FinishSession(session);
    } catch (const StudyRefusal&) {
        // StudyRefusal is itself an Error; without this handler the last one would take the
        // refusal above for a table warning and mark the session finished.
        throw;
    } catch (const ReplayError& error) {
        Refuse(*this, 422, error.message());
    } catch (const SidecarWriteError& error) {
        // Without its finished sidecar the session is not marked finished, so the browser can send
        // the finish again.
        Refuse(*this, 500, error.message());
    } catch (const Error& error) {
        // The table could not be written: the journal has every line, and
        // the next start writes the table from it.
        std::cerr << "mlstim-serve: " << Say("警告: ", "warning: ") << error.message() << '\n';
    }
    live->finished = true;
    live->lastActivity = LocalIsoTime(std::chrono::system_clock::now());
    Close(*live);
}

void Study::release(const std::string& participant, const std::string& plan, const std::string& client)
{
    const std::shared_ptr<Live> live = known(participant, plan);
    if (!live)
        return;
    std::lock_guard lock(live->mutex);
    // Only the holder's own release counts: one that arrives after another browser has taken over
    // must not end the new hold. The session stays open for the next request or closeIdle.
    if (live->client == client)
        live->held = false;
}

} // namespace mlstim
