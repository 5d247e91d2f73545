#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "stimulus/error.h"

namespace mlstim {

// The file cannot be created: "ファイル <path> を作成できません", or in
// English "cannot create the file <path>".
class EFCreateError : public Error {
public:
    explicit EFCreateError(const std::string& path);
};

// A write could not complete: "ストリームへの書き込みエラー" ("error writing
// to the file").
class EWriteError : public Error {
public:
    EWriteError();
};

// Writes bytes to the file at path, a name the program chose inside an
// output folder, replacing any file there without a question. Nothing is
// ever written in place: the bytes go to a new file in the same folder,
// flushed to the disk, which then takes the name in one atomic rename. So a
// failure leaves any earlier file exactly as it was and no partial or
// temporary file behind, and whatever else is at the name (a symbolic link,
// a pipe, a device) is replaced, never followed or written into: a link that
// someone planted in a shared folder cannot make the program overwrite the
// file it points to. A new file gets the mode a plain create gives (0666
// less the umask); a replaced regular file of the user's own keeps its mode
// and group, and one of anybody else's is replaced by a file of the user's
// with the new file's mode. The folders of the path are reached one by one
// and held (path_walk.h): a link at any of them is followed only when it is
// the user's or the owner's of the folder holding it.
//
// Raises EFCreateError when the file cannot be created (empty path or one
// holding a NUL, missing folder, a folder at the path, a file that may not be
// written, no right to write in the folder, a folder of the path reached
// through another user's link) and EWriteError when writing
// fails. Calls IgnoreFileSizeSignal() first.
void WriteFileSafely(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes bytes to a path the user typed, as WriteFileSafely does, except at
// the name itself: the user may mean a link of their own, or a pipe or a
// device. A symbolic link is followed, and the file it points to replaced,
// when the link belongs to the user running the program or to the owner of
// the folder holding it (the rule the kernel applies in sticky folders);
// any other link raises EFCreateError. A pipe or a device is written into
// directly, and never waited on: a pipe that no process reads cannot be
// created, and one whose reader stops taking bytes fails the write.
void WriteUserFileSafely(const std::string& path, std::span<const std::uint8_t> bytes);

// Many files written safely at once, each with WriteFileSafely's guarantees,
// for less than writing them one by one. add() writes a file's bytes to a new
// file beside its target, leaving the target as it was; commit() flushes
// every file system written into to the disk once (syncfs, which writes back
// other programs' unwritten data there as well), then renames every added
// file into place and flushes each folder once. So no file is replaced
// before its new bytes are on the disk, a failure leaves every target either
// as it was or wholly new, and the batch pays one flush where single writes
// pay one each. A file in a folder that cannot be opened for the flush is
// flushed by add() on its own. Whatever is at a name that is not a regular
// file (a link, a pipe, a device) is replaced, as WriteFileSafely replaces
// it.
//
// A long batch commits in chunks with commitIfPending(), so that a process
// killed part-way loses only the files of the chunk in flight and leaves only
// their temporary files (hidden, ".NAME.XXXXXXXX"), not every file made since
// it started.
//
// add(), commit() and commitIfPending() may be called from several threads
// at once; one commit runs at a time, and files go on being added while it
// flushes. add() raises what WriteFileSafely raises, and the target stays as
// it was. commit() raises EWriteError when the flush fails (no file of the
// commit is put in place) and EFCreateError for the first file that cannot
// be put in place, after flushing the folders of those already put in place.
// A file added but never put in place is removed when the batch ends or its
// commit fails.
class SafeFileBatch {
public:
    SafeFileBatch();
    ~SafeFileBatch();
    SafeFileBatch(const SafeFileBatch&) = delete;
    SafeFileBatch& operator=(const SafeFileBatch&) = delete;

    void add(const std::string& path, std::span<const std::uint8_t> bytes);
    void commit();
    // Commits, as commit() does, once at least `files` files or `bytes`
    // bytes wait to be put in place; returns whether it did. A caller that
    // finds a commit running waits for it, and commits only what is still
    // due after it.
    bool commitIfPending(std::size_t files, std::uint64_t bytes);

    // The paths, as given to add(), of the files committed.
    std::vector<std::string> placed() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A write beyond the process's file-size limit raises SIGXFSZ, which would
// end the program; ignored, the write fails and is reported like any other.
// Every writer of files calls this before writing; it sets the signal's
// disposition for the whole process, once.
void IgnoreFileSizeSignal();

// The pieces of the writer that the append file (append_file.h) shares.
//
// Writes every byte to the descriptor; 0, or the error number of the
// failure (ETIMEDOUT when a pipe or device opened without blocking takes
// nothing for a second).
int WriteAllBytes(int fd, std::span<const std::uint8_t> bytes);
// The folder holding the path: "." for a bare name, "/" for a file in the
// root.
std::string FolderOfPath(const std::string& path);
// Flushes the entries of the folder holding the path to the disk, so that a
// file just made or renamed there is found after a crash; a folder that
// cannot be flushed (or reached: path_walk.h) changes nothing about the
// files' content.
void SyncFolderOf(const std::string& path);

// Gives the file at from the name to, never replacing anything already
// there, then flushes the folder's entries; 0, or the error number
// (EEXIST: the name is taken; EACCES: a folder of either path is reached
// through another user's link). A link at either name is the name itself.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

} // namespace mlstim
