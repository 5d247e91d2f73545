#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mlstim {

// A folder whose content one run of a program replaces as a whole, so that it
// holds exactly one run's outputs at every moment, whatever fails or whoever
// else writes there.
//
// The run writes its files into a new hidden folder (".NAME.XXXXXXXX", mode
// 0777 less the umask), and putInPlace() makes them the folder's content:
// - no folder at the name: the hidden folder takes the name;
// - a folder of the user's holding only files the program writes there
//   (isOwnName) or nothing: the two folders swap names in one step, and the
//   earlier outputs are then removed with the emptied old folder; the new
//   folder keeps the old one's mode and group;
// - anything else (a file of the user's in it, a folder of somebody else's,
//   one reached through a link, a mount point, a parent the user may not
//   write to): the hidden folder is made inside the folder, and its files are
//   renamed into place one by one; then an earlier output that this run did
//   not write is removed, and nothing else is touched. A run killed during
//   those renames leaves some files new and some old.
// Until putInPlace() the folder is exactly as it was; a run that fails, or
// ends without calling it, leaves no hidden folder, and one that a killed run
// left is removed by the next run into the same folder, when it is the user's
// and holds nothing but the program's files.
//
// From construction to destruction the folder holding the target is locked
// (flock), so a second run into it waits for the first; `waiting` is called
// once, before the wait. On a file system without such locks the runs are not
// kept apart, but each one's switch is still whole.
//
// Raises FileError when the folder cannot be made, opened or locked, is not
// a folder, or is a link that somebody other than the user or the owner of
// the folder holding it planted; the target stays as it was.
class OutputFolder {
public:
    OutputFolder(const std::string& target, std::function<bool(const std::string&)> isOwnName,
                 const std::function<void()>& waiting);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // The folder to write this run's files into, by path.
    const std::string& stagingPath() const { return m_stagingPath; }

    // Puts every file written into stagingPath() in place, as described
    // above. Raises FileError, with the target as it was, when that cannot
    // be done; a stale output that cannot be removed afterwards is a
    // warning.
    void putInPlace(std::vector<std::string>& warnings);

private:
    enum class Mode { Create, Exchange, InPlace };

    void prepare(const std::function<void()>& waiting);

    void moveInto(int targetFd, std::vector<std::string>& warnings);
    void clearOldFolder(std::vector<std::string>& warnings);
    void removeStaging();

    std::string m_target;
    std::string m_name;
    std::function<bool(const std::string&)> m_isOwnName;
    Mode m_mode = Mode::Create;
    int m_parent = -1;
    int m_folder = -1; // the target as it was, when it exists
    int m_staging = -1;
    int m_stagingHolder = -1; // m_parent or m_folder, not owned
    std::string m_stagingName;
    std::string m_stagingPath;
    bool m_placed = false;
};

} // namespace mlstim
