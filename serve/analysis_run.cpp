/*
 * Starts the analysis program as a child process, gathers what it prints and waits for it to end.
 * Arguments are checked first, then a folder name unused under the analysis folder is chosen and
 * passed to the child. One mutex is held from those checks until the child has been reaped, so
 * runs within this process follow one another. Failures surface as Error; success yields the
 * folder's bare name.
 */
#include "serve/analysis_run.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "files/read_file.h"
#include "language/language.h"
#include "stimulus/error.h"

extern char** environ;

namespace mlstim {

namespace {

std::mutex g_running;

// "20261218-090102", and "-2", "-3"... after it while the name is taken.
std::string FreshFolder(const std::string& parent)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = stamp;
    // The name is only tested, not reserved: the caller must hold g_running. With 20261218-090102
    // and 20261218-090102-2 present, the result is 20261218-090102-3.
    for (int n = 2; PathExists(parent + "/" + name); ++n)
        name = std::string(stamp) + "-" + std::to_string(n);
    return name;
}

} // namespace

std::string RunAnalysis(const std::string& program, const std::string& resultsDir, const std::vector<std::string>& tables)
{
    std::lock_guard lock(g_running);
    if (tables.empty())
        throw Error(Say("まだセッションがありません", "there are no sessions yet"));
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        throw Error(Say("mlstim-analyze が見つかりません（" + program + "）", "mlstim-analyze is not found (" + program + ")"));
    const std::string parent = resultsDir + "/analysis";
    MakeFolders(parent);
    const std::string name = FreshFolder(parent);

    std::vector<std::string> arguments{program, "--lang", CurrentLanguage() == Language::English ? "en" : "ja",
                                       "--skip-faulty", "--output-dir", parent + "/" + name, "--"};
    for (const std::string& table : tables)
        arguments.push_back(resultsDir + "/" + table);
    // These pointers lead into the strings of arguments, which must not change or grow until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The program's messages come back through a pipe; what it prints
    // besides them (the table) is read and dropped.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw Error(Say("mlstim-analyze を起動できません", "cannot start mlstim-analyze"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lack close-on-exec, so they survive into the child while the pipe's original
    // ends close there.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        // Reading goes on past the 64 KiB limit, or a talkative child would block on a full pipe.
        // The size is tested before appending, so output can reach 65535 + 4096 bytes.
        for (ssize_t n; (n = ReadSomeBytes(pipe[0], buffer, sizeof buffer)) > 0;)
            if (output.size() < 64 * 1024)
                output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    if (spawned != 0)
        throw Error(Say("mlstim-analyze を起動できません", "cannot start mlstim-analyze"));
    int status = 0;
    // A signal may interrupt the wait; retrying keeps status valid and leaves no zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit code and counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Error(Say("分析できませんでした:\n", "the analysis failed:\n") + output);
    return name;
}

} // namespace mlstim
