/*
 * Opens or creates a session's results file and adds rows at its end, turning the faults of the
 * file layer into messages that name the file. Creating and opening share one helper, which tells
 * a file in use from other failures. A session that resumes has its torn last line cut off before
 * a new row can be added. The log also follows its file through a rename.
 */
#include "experiment/records/results_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "language/language.h"
#include "files/file_write.h"

namespace mlstim {

namespace {

// The error of an open or a create that failed, for the user: another
// session holding the file is said in so many words.
[[noreturn]] void Refuse(const AppendFileError& error, const std::string& path, const std::string& doing)
{
    if (error.busy())
        throw ResultsInUse(Say("結果ファイル " + path
                                   + " は同じ参加者と計画の別のセッションが使用中です。何も変更していません。"
                                     "そのセッションを閉じるか終わるのを待ってから、もう一度始めてください",
                               "the results file " + path
                                   + " is in use by another session of the same participant and plan; nothing was "
                                     "changed. Close that session, or wait for it to end, before starting this one "
                                     "again"));
    // The path is joined straight on, so the wording a caller passes must end with its own space.
    throw ResultsWriteError(doing + path + ": " + error.what());
}

} // namespace

ResultsLog::ResultsLog(std::string path, AppendFile file)
    : m_path(std::move(path)), m_file(std::move(file))
{
}

ResultsLog ResultsLog::Create(const std::string& path)
{
    try {
        return ResultsLog(path, AppendFile::Create(path, ResultsFileHeader()));
    } catch (const AppendFileError& error) {
        // Refuse does not return, so nothing needs to be returned after the catch.
        Refuse(error, path, Say("結果ファイルを作れません: ", "cannot create the results file "));
    }
}

ResultsLog ResultsLog::Open(const std::string& path)
{
    try {
        return ResultsLog(path, AppendFile::Open(path));
    } catch (const AppendFileError& error) {
        Refuse(error, path, Say("追記のために結果ファイルを開けません: ", "cannot open, to add to it, the results file "));
    }
}

ResultsLog ResultsLog::Append(const std::string& path, std::optional<std::uint64_t> tornTailOffset)
{
    // Opening comes first, so a file that another session is using is refused before a byte of it
    // is cut.
    ResultsLog log = Open(path);
    if (tornTailOffset)
        log.cutTornTail(*tornTailOffset);
    return log;
}

void ResultsLog::cutTornTail(std::uint64_t offset)
{
    // An offset at or past the end leaves nothing to cut. With 1000 bytes and an offset of 960,
    // the last 40 go to a file whose name ends in .torn-960, and 960 stay.
    if (offset >= m_file.size())
        return;
    // The cut bytes are kept beside the file, so that even a torn line that
    // someone wants to see is not lost.
    std::vector<std::uint8_t> torn;
    try {
        torn = m_file.readFrom(offset);
    } catch (const AppendFileError& error) {
        throw ResultsWriteError(Say("結果ファイル " + m_path + " の書きかけの最後の行を読めません: ",
                                    "cannot read the torn last line of the results file " + m_path + ": ")
                                + error.what());
    }
    // The copy has to be written before the file is cut: a failure here leaves the log at its full
    // length and the cut can be tried again, while the reverse order could lose the bytes.
    try {
        WriteFileSafely(m_path + ".torn-" + std::to_string(offset), torn);
    } catch (const Error& error) {
        throw ResultsWriteError(Say("結果ファイル " + m_path + " の書きかけの最後の行を別に保存できません: ",
                                    "cannot keep the torn last line of the results file " + m_path + " aside: ")
                                + error.what());
    }
    try {
        m_file.truncate(offset);
    } catch (const AppendFileError& error) {
        throw ResultsWriteError(Say("結果ファイル " + m_path + " から書きかけの最後の行を取り除けません: ",
                                    "cannot cut the torn last line off the results file " + m_path + ": ")
                                + error.what());
    }
}

// The one rename of an open log, kept here beside the log it renames.
void ResultsLog::moveTo(const std::string& path)
{
    if (const int error = RenameWithoutReplacing(m_path, path); error != 0)
        throw ResultsWriteError(Say("結果ファイル " + m_path + " の名前を " + path + " に変えられません: ",
                                    "cannot rename the results file " + m_path + " to " + path + ": ")
                                + std::strerror(error));
    // Reached only when the rename has worked, so later messages name the file where it now is.
    // The open file is not touched and goes on taking rows.
    m_path = path;
}

void ResultsLog::append(const ResultRow& row)
{
    appendLine(FormatResultRow(row));
}

void ResultsLog::appendLine(std::string_view line)
{
    if (!m_file.isOpen())
        throw ResultsWriteError(Say("結果ファイル " + m_path + " が開いていません", "the results file " + m_path + " is not open"));
    // Tested before the write, because a row added now would run on from the unfinished one and
    // neither could be read.
    if (m_file.broken())
        throw ResultsWriteError(Say("結果ファイル " + m_path
                                        + " は取り消せなかった行の一部で終わっています。セッションを再開して続けてください",
                                    "the results file " + m_path
                                        + " ends in part of a row that could not be taken back: resume the session "
                                          "to go on"));
    try {
        m_file.append(line);
    } catch (const AppendFileError& error) {
        // broken() is asked again after the failure, since this very append may have left a part
        // behind. The answer decides whether the user is told to resume the session or that the
        // earlier rows are kept.
        std::string message = Say("結果ファイル " + m_path + " に追記できません: ",
                                  "cannot add to the results file " + m_path + ": ")
                              + error.what();
        // Nothing more may follow torn bytes: resuming the session cuts them off.
        message += m_file.broken()
                       ? Say("。書きかけの行を取り消せませんでした。セッションを再開して続けてください",
                             "; the part of the row written could not be taken back: resume the session to go on")
                       : Say("。それまでの行はすべてファイルに残っています", "; the file keeps every earlier row");
        throw ResultsWriteError(message);
    }
}

} // namespace mlstim
