/*
 * Reads one session's results into a RatingTally. The given path is resolved to a file of rows and
 * a JSON sidecar; the rows are then tallied one by one, with withdrawn ratings taken off again,
 * and the sidecar adds the viewing conditions and whether the session was finished. Gaps that
 * still leave usable ratings become warnings, while an error from reading the rows is passed on to
 * the caller.
 */
#include "experiment/results_analysis.h"

#include <algorithm>
#include <filesystem>

#include "experiment/language.h"
#include "experiment/results_reader.h"
#include "experiment/sidecar.h"
#include "experiment/trial_rule.h"

namespace mlstim {

namespace {

// This ending has two dots, so replacing the extension would turn "s1.journal.csv" into
// "s1.journal.json". SessionPathsOf therefore cuts it off as a whole.
constexpr std::string_view JournalEnding = ".journal.csv";

// The sizes are compared first because the subtraction is unsigned and would wrap round for a text
// shorter than the ending.
bool EndsWith(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Whether a file (or anything) is there: the one file-system question of
// this unit.
bool Exists(const std::string& path)
{
    // The error_code form reports trouble without throwing, and any error counts as not there.
    // Links are not followed, so a link whose target is gone still counts as there.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

// What the tally needs of a standing rating to take it off again.
struct Counted {
    std::string participant;
    ConditionKey condition;
    std::int32_t rating = 0;
};

} // namespace

// A journal path is taken as it is. For any other path the journal beside it is preferred if it
// exists: "s1.csv" gives "s1.journal.csv" when that is there and "s1.csv" otherwise, with
// "s1.json" as sidecar in both cases.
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

// Adds to the tally while the rows are being read, so if reading fails part way the ratings before
// that point are already in it.
void TallyResultsFile(const std::string& path, RatingTally& tally, std::vector<std::string>& warnings)
{
    const SessionPaths paths = SessionPathsOf(path);
    SessionInfo session;
    session.file = paths.rows;
    TrialRule<Counted> rule;
    const ResultsSummary summary = ReadResults(paths.rows, [&](const ResultRow& row, std::int64_t line) {
        if (row.withdrawn) {
            // What is taken off is what was stored when the trial was rated, not the cells of the
            // withdrawing row. The row also adds no participant or plan to the session.
            const Counted cancelled = rule.withdraw(row.trial, paths.rows, line);
            tally.add(cancelled.participant, cancelled.condition, cancelled.rating, true);
            ++session.withdrawn;
            return;
        }
        // Comparing with the last name spares the search while rows of one participant follow each
        // other. For rows A, A, B, A the search runs at the last A, finds it, and the list stays
        // A, B.
        if (session.participants.empty() || session.participants.back() != row.participant) {
            if (std::find(session.participants.begin(), session.participants.end(), row.participant) ==
                session.participants.end())
                session.participants.push_back(row.participant);
        }
        // The first plan that is not empty names the session; later rows do not change it.
        if (session.plan.empty())
            session.plan = row.plan;
        const ConditionKey condition{row.kindIndex, row.values};
        // The rule keeps a copy of the rating under its trial, which a later withdrawal needs to
        // undo the tally line below.
        rule.rate(row.trial, Counted{row.participant, condition, row.rating}, paths.rows, line);
        tally.add(row.participant, condition, row.rating, false);
    });
    // Counts the ratings that still stand, not the rows: 10 trials rated and 2 of them withdrawn
    // give 8.
    session.ratings = static_cast<std::int64_t>(rule.standing().size());
    if (summary.tornTail)
        warnings.push_back(paths.rows + Say(": " + std::to_string(summary.tornTail->line) + " 行目: 書き込みの中断で残った未完の最終行（" +
                                                std::to_string(summary.tornTail->bytes) + " バイト）を読み飛ばします",
                                            ": line " + std::to_string(summary.tornTail->line) +
                                                ": an unfinished last line (" + std::to_string(summary.tornTail->bytes) +
                                                " bytes), left by an interrupted write, is skipped"));
    if (summary.rows == 0)
        warnings.push_back(paths.rows + Say(": 評定がありません", ": no ratings"));

    // Viewing starts as unknown and stays so if the sidecar is missing, cannot be read or lacks a
    // positive value for either size.
    Viewing viewing;
    viewing.unknown = true;
    if (!Exists(paths.sidecar)) {
        warnings.push_back(paths.rows + Say(": 記録ファイル " + paths.sidecar + " がないため、この回の錯視量は mm と度では示しません",
                                            ": no sidecar " + paths.sidecar +
                                                ": this session's illusion is not given in mm or degrees"));
    } else {
        try {
            const SessionRecord record = ReadSidecar(paths.sidecar);
            // Set only once the sidecar has been read, so a failed read leaves the session marked
            // as having none.
            session.hasSidecar = true;
            session.finished = record.finished;
            session.trials = record.trials.size();
            if (record.pixelPitchMm > 0 && record.viewingDistanceCm > 0) {
                viewing.pixelPitchMm = record.pixelPitchMm;
                viewing.viewingDistanceCm = record.viewingDistanceCm;
                viewing.unknown = false;
            }
            if (!record.finished)
                warnings.push_back(paths.rows + Say(": 終わっていないセッションです（" + std::to_string(session.ratings) +
                                                        " / " + std::to_string(session.trials) + " 試行を評定済み）",
                                                    ": the session is not finished (" + std::to_string(session.ratings) +
                                                        " of " + std::to_string(session.trials) + " trials rated)"));
        } catch (const Error& fault) {
            // A sidecar that fails to read costs only what it would have added; the ratings
            // tallied above stay.
            warnings.push_back(fault.message() + Say("（記録ファイルは使いません）", " (the sidecar is not used)"));
        }
    }
    session.viewing = viewing;
    for (const std::string& participant : session.participants)
        tally.addViewing(participant, viewing);
    // This comes last because the session is moved from here, and the loop above still reads its
    // participants.
    tally.addSession(std::move(session));
}

} // namespace mlstim
