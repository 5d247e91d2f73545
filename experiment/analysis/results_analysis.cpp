#include "experiment/analysis/results_analysis.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "experiment/records/journal_check.h"
#include "experiment/records/jspsych_export.h"
#include "language/language.h"
#include "experiment/base/parallel_for.h"
#include "experiment/design/participant.h"
#include "experiment/records/results_reader.h"
#include "experiment/records/sidecar.h"
#include "experiment/records/trial_rule.h"
#include "files/read_file.h"

namespace mlstim {

namespace {

constexpr std::string_view JournalEnding = ".journal.csv";

bool EndsWith(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

bool Exists(const std::string& path)
{
    return PathExists(path);
}

// What the tally needs of a standing rating to take it off again: the
// cell (participant and condition) it was counted in, and its category.
struct Counted {
    std::uint32_t cell = 0;
    std::uint8_t slot = 0; // rating - 1
};

// The tally's cells a file's rows count into, each looked up once per
// participant and condition rather than once per row.
class Cells {
public:
    explicit Cells(RatingTally& tally)
        : m_tally(tally)
    {
    }

    std::uint32_t of(const std::string& participant, const ConditionKey& condition)
    {
        if (m_participants.empty() || m_participants[m_participant] != participant) {
            const auto known = std::find(m_participants.begin(), m_participants.end(), participant);
            m_participant = static_cast<std::uint32_t>(known - m_participants.begin());
            if (known == m_participants.end())
                m_participants.push_back(participant);
        }
        const auto [found, added] =
            m_index.try_emplace(Key{m_participant, condition}, static_cast<std::uint32_t>(m_cells.size()));
        if (added)
            m_cells.push_back(&m_tally.cell(participant, condition));
        return found->second;
    }

    CategoryCounts& operator[](std::uint32_t cell) { return *m_cells[cell]; }
    const std::vector<std::string>& participants() const { return m_participants; }

private:
    RatingTally& m_tally;
    std::vector<std::string> m_participants; // in the order the rows give them
    std::uint32_t m_participant = 0;         // of the last row
    struct Key {
        std::uint32_t participant;
        ConditionKey condition;
        bool operator==(const Key&) const = default;
    };
    // Looked up once per row: hashed, not ordered.
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            std::uint64_t hash = 0xcbf29ce484222325u ^ key.participant;
            const auto mix = [&](std::uint32_t value) { hash = (hash ^ value) * 0x100000001b3u; };
            mix(static_cast<std::uint32_t>(key.condition.kind));
            for (const std::int32_t value : key.condition.values)
                mix(static_cast<std::uint32_t>(value));
            mix(static_cast<std::uint32_t>(key.condition.plan));
            return static_cast<std::size_t>(hash ^ (hash >> 29));
        }
    };
    std::unordered_map<Key, std::uint32_t, KeyHash> m_index;
    std::vector<CategoryCounts*> m_cells;
};

// What the methods' analysis keeps of a row of theirs.
MethodRow MethodRowOf(const ResultRow& row, std::int64_t line)
{
    static const std::size_t compLength = ParameterIndex(*FindParameter("comp-length"));
    return {row.method,    row.trial,  row.presentation,
            row.series,    row.direction, static_cast<double>(row.values[compLength]),
            row.answer,    row.reversal, line};
}

// The session's record, or nothing where there is no sidecar. A sidecar
// that does not read, or that records another participant or plan than
// its file's name gives, is a fault of the session's files, as it is when
// the session is resumed: its rows could be anyone's.
std::optional<SessionRecord> ReadSessionRecord(const SessionPaths& paths)
{
    std::optional<SessionRecord> record;
    try {
        record = ReadSidecarIfAny(paths.sidecar);
    } catch (const Error& fault) {
        throw ResultsError(paths.rows, 0, fault.message());
    }
    if (!record)
        return record;
    const std::string name = std::filesystem::path(paths.sidecar).filename().string();
    if (SidecarFileName(record->participant, record->planFile) != name)
        throw ResultsError(paths.rows, 0,
                           Say("記録ファイル " + paths.sidecar + " は参加者 " + record->participant + " の計画 " +
                                   record->planFile + " のセッションのもので、ファイル名と合いません",
                               "the sidecar " + paths.sidecar + " records the participant " + record->participant +
                                   " with the plan " + record->planFile + ", which its name does not give"));
    return record;
}

} // namespace

SessionPaths SessionPathsOf(const std::string& path)
{
    if (EndsWith(path, JournalEnding)) {
        const std::string stem = path.substr(0, path.size() - JournalEnding.size());
        return {path, stem + ".json"};
    }
    const std::filesystem::path given(path);
    const std::string stem = std::filesystem::path(given).replace_extension().string();
    const std::string journal = stem + std::string(JournalEnding);
    return {Exists(journal) ? journal : path, std::filesystem::path(given).replace_extension(".json").string()};
}

void TallyResultsFile(const std::string& path, RatingTally& tally, std::vector<std::string>& warnings)
{
    TallyResultsFile(SessionPathsOf(path), tally, warnings);
}

void TallyResultsFile(const SessionPaths& paths, RatingTally& tally, std::vector<std::string>& warnings)
{
    SessionInfo session;
    session.file = paths.rows;
    // The rows' file is opened and looked into first: an export has no
    // sidecar. Then the sidecar is read before any row: the rows are checked
    // against it as they are read, as a resumed session checks them
    // (JournalCheck), so that no row of another session, trial or seed is
    // ever counted.
    const ReadableFile file = OpenResultsFile(paths.rows);
    const ExportKind exportKind = ExportKindOfFile(file, paths.rows);
    const bool exported = exportKind != ExportKind::None;
    const std::optional<SessionRecord> record = exported ? std::nullopt : ReadSessionRecord(paths);
    std::optional<JournalCheck> check;
    if (record)
        check.emplace(*record);
    const auto mismatch = [&](std::int64_t line, const std::string& what) {
        throw ResultsError(paths.rows, line,
                           what + Say("。この記録は " + paths.sidecar + " のセッションのものと合いません",
                                      "; the file does not match the session in " + paths.sidecar));
    };
    TrialRule<Counted> rule;
    Cells cells(tally);
    MethodTally& methods = tally.methods();
    methods.beginSession();
    std::vector<std::string> methodParticipants;
    // A file's rows mostly share one plan: its number is looked up when
    // the plan changes.
    std::string plan;
    std::int32_t planIndex = 0;
    const auto conditionOf = [&](const ResultRow& row) {
        if (plan != row.plan || tally.plans().empty()) {
            plan = row.plan;
            planIndex = tally.planIndex(plan);
        }
        return ConditionKey{row.kindIndex, row.values, planIndex};
    };
    const auto onRow = [&](const ResultRow& row, std::int64_t line) {
        if (check) {
            if (std::optional<std::string> fault = check->row(row))
                mismatch(line, *fault);
        }
        // The classic methods' rows go to their own tally; a trial is
        // either rated or presented by a method, never both.
        if (row.method != "rating") {
            if (rule.rating(row.trial))
                MixedMethods(row.trial, 0, paths.rows, line);
            if (session.plan.empty())
                session.plan = row.plan;
            if (std::find(methodParticipants.begin(), methodParticipants.end(), row.participant) ==
                methodParticipants.end())
                methodParticipants.push_back(row.participant);
            methods.add(row.participant, conditionOf(row), MethodRowOf(row, line), paths.rows);
            return;
        }
        if (methods.sessionTrials() > 0) {
            if (const std::int64_t earlier = methods.sessionTrialLine(row.trial))
                MixedMethods(row.trial, earlier, paths.rows, line);
        }
        if (row.withdrawn) {
            const Counted cancelled = rule.withdraw(row.trial, paths.rows, line);
            --cells[cancelled.cell].byRating[cancelled.slot];
            tally.countWithdrawal();
            ++session.withdrawn;
            return;
        }
        if (session.plan.empty())
            session.plan = row.plan;
        const Counted counted{cells.of(row.participant, conditionOf(row)),
                              static_cast<std::uint8_t>(row.rating - 1)};
        rule.rate(row.trial, counted, paths.rows, line);
        ++cells[counted.cell].byRating[counted.slot];
    };
    const ResultsSummary summary =
        exported ? ReadExport(file, paths.rows, exportKind, onRow) : ReadResults(file, paths.rows, onRow);
    if (check) {
        if (std::optional<std::string> fault = check->end())
            mismatch(0, *fault);
    }
    session.participants = cells.participants();
    for (const std::string& participant : methodParticipants) {
        if (std::find(session.participants.begin(), session.participants.end(), participant) ==
            session.participants.end())
            session.participants.push_back(participant);
    }
    session.ratings = static_cast<std::int64_t>(rule.count());
    session.methodTrials = methods.sessionTrials();
    if (summary.tornTail)
        warnings.push_back(paths.rows + Say(": " + std::to_string(summary.tornTail->line) + " 行目: 書き込みの中断で残った未完の最終行（" +
                                                std::to_string(summary.tornTail->bytes) + " バイト）を読み飛ばします",
                                            ": line " + std::to_string(summary.tornTail->line) +
                                                ": an unfinished last line (" + std::to_string(summary.tornTail->bytes) +
                                                " bytes), left by an interrupted write, is skipped"));
    if (summary.rows == 0)
        warnings.push_back(paths.rows + Say(": 評定がありません", ": no ratings"));

    Viewing viewing;
    viewing.unknown = true;
    if (record) {
        session.hasSidecar = true;
        session.finished = record->finished;
        session.trials = record->trials.size();
        viewing = Viewing::Recorded(record->pixelPitchMm, record->viewingDistanceCm);
        if (!record->finished)
            warnings.push_back(paths.rows + Say(": 終わっていないセッションです（" + std::to_string(session.ratings + session.methodTrials) +
                                                    " / " + std::to_string(session.trials) + " 試行を評定済み）",
                                                ": the session is not finished (" + std::to_string(session.ratings + session.methodTrials) +
                                                    " of " + std::to_string(session.trials) + " trials rated)"));
    } else if (exported) {
        warnings.push_back(paths.rows + Say(": jsPsych の書き出しには記録ファイルがないため、この回の錯視量は mm と度では示しません",
                                            ": a jsPsych export has no sidecar: this session's illusion is not given in "
                                            "mm or degrees"));
    } else {
        warnings.push_back(paths.rows + Say(": 記録ファイル " + paths.sidecar + " がないため、この回の錯視量は mm と度では示しません",
                                            ": no sidecar " + paths.sidecar +
                                                ": this session's illusion is not given in mm or degrees"));
    }
    session.viewing = viewing;
    for (const std::string& participant : session.participants)
        tally.addViewing(participant, viewing);
    tally.addSession(std::move(session));
}

void TallyResultsFiles(const std::vector<SessionPaths>& paths, RatingTally& tally,
                       std::vector<std::string>& warnings, FaultySessions faulty)
{
    // Each file is tallied on its own; its counts go into its thread's
    // tally, its sessions and warnings wait in its slot to be added in the
    // files' order. The threads take the files in runs of consecutive ones
    // (sessions mostly come in the order of their participants' names): the
    // tallies then merge along the names with little searching.
    struct FileRead {
        std::vector<SessionInfo> sessions;
        std::vector<std::string> warnings;
        std::exception_ptr fault;
    };
    std::vector<FileRead> files(paths.size());
    const std::size_t workers = ParallelWorkers(paths.size());
    std::vector<RatingTally> byThread(workers);
    for (RatingTally& theirs : byThread) {
        if (tally.plansPooled())
            theirs.poolPlans();
    }
    const std::size_t runs = std::min(paths.size(), workers * 32);
    ParallelFor(runs, [&](std::size_t run, std::size_t worker) {
        for (std::size_t i = paths.size() * run / runs; i < paths.size() * (run + 1) / runs; ++i) {
            RatingTally one;
            if (tally.plansPooled())
                one.poolPlans();
            one.methods().skipSessions(static_cast<std::int32_t>(i));
            try {
                TallyResultsFile(paths[i], one, files[i].warnings);
            } catch (const ResultsError& fault) {
                if (faulty == FaultySessions::Refused) {
                    files[i].fault = std::current_exception();
                } else {
                    // Whatever the file gave before its fault goes with it.
                    files[i].warnings = {fault.message() + Say("。このセッションは分析に含めません",
                                                               "; this session is left out of the analysis")};
                }
                continue;
            } catch (...) {
                files[i].fault = std::current_exception();
                continue;
            }
            files[i].sessions = one.takeSessions();
            byThread[worker].merge(std::move(one));
        }
    });
    for (const FileRead& file : files) {
        if (file.fault)
            std::rethrow_exception(file.fault);
    }
    for (RatingTally& theirs : byThread)
        tally.merge(std::move(theirs));
    for (FileRead& file : files) {
        for (std::string& warning : file.warnings)
            warnings.push_back(std::move(warning));
        for (SessionInfo& session : file.sessions)
            tally.addSession(std::move(session));
    }
}

} // namespace mlstim
