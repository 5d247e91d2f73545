#pragma once

// What the tests of planted links and files share: another user to plant
// them (65534, which the tests become in a forked child when run as root),
// the bytes that must survive, and a folder's whole content to compare
// before and after.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mlstim::testing {

constexpr uid_t Nobody = 65534;
inline const std::string Precious = "precious bytes nobody may overwrite\n";

inline std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

inline std::string Contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name under the folder, with a file's bytes or "<folder>".
inline std::map<std::string, std::string> Tree(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        tree[std::filesystem::relative(entry.path(), folder).string()] =
            entry.is_directory() ? std::string("<folder>") : Contents(entry.path());
    return tree;
}

// Runs body in a child process, as user 65534 when asked (the tests run as
// root then), with an alarm: a body that blocks fails instead of hanging the
// test. The child's exit status is body's result; 100 + a signal otherwise.
inline int InChild(bool asNobody, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (asNobody && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(99);
        ::alarm(20);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace mlstim::testing
