#pragma once

#include <string>

namespace mlstim {

// A folder the file layer holds open. Names inside it are created, opened,
// renamed and removed relative to this descriptor, never by a path the
// system walks again: a folder of the path swapped for a link after the walk
// cannot send the file anywhere else.
class HeldFolder {
public:
    HeldFolder() = default;
    explicit HeldFolder(int fd) : m_fd(fd) {}
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // The descriptor for the *at calls; the current folder is AT_FDCWD.
    int fd() const { return m_fd; }
    // A new descriptor of the folder that may be read and flushed (the held
    // one may serve only to look names up), or -1 when the folder may not be
    // read; the caller closes it.
    int openReadable() const;
    // Flushes the folder's entries to the disk; a folder that cannot be
    // flushed changes nothing about the files' content.
    void sync() const;

private:
    int m_fd = -1;
};

// What a walk reached: the folder holding the path's last name and that
// name ("" when the path ends in "/"), or the system's error number. A
// symbolic link another user planted stops the walk with EACCES, as the
// kernel refuses such a link in a sticky folder.
struct Reached {
    HeldFolder folder;
    std::string name;
    int error = 0;
    bool plantedLink = false;
};

// What the walk does with a symbolic link at the last name: leave it there
// to be replaced, refused or removed, or follow it under the owner rule.
enum class LastLink { Keep, Follow };

// Reaches the folder holding the path's last name one folder at a time,
// each opened without following a link. A link at a folder of the path (or
// at the last name, when asked) is followed only when it belongs to the user
// running the program or to the owner of the folder holding it, the rule the
// kernel applies in sticky folders, applied everywhere: a link anybody else
// made may point at a folder of the user's that the program would write
// into. A relative link is read from the folder holding it, an absolute one
// from "/"; after 40 links the walk gives up with ELOOP. ".." is the folder
// above the one reached, as the system takes it.
Reached ReachParent(const std::string& path, LastLink last);

// Opens the folder the whole path names under the same rule; with make,
// every folder missing on the way is created (0777 less the umask) inside
// the folder held above it. name is always "".
Reached ReachFolder(const std::string& path, bool make);

// The reason, in the user's language, that a path through another user's
// link is refused.
std::string PlantedLinkReason();

} // namespace mlstim
