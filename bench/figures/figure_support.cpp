/*
 * Runs a measured program as a child with its output in a log, reads a log back, and spaces out
 * large counts for printing. The exit status and peak memory both come from the wait4 on that one
 * child, so programs run earlier do not enter its figure.
 */
#include "figure_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace figures {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RunResult runProgram(const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened without O_CREAT, so the log must already exist. Descriptor 2 is then duplicated from
    // 1, so both streams share one file offset and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return result;
    }
    int status = 0;
    struct rusage usage {};
    const pid_t waited = wait4(pid, &status, 0, &usage);
    result.wall = std::chrono::steady_clock::now() - start;
    if (waited == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
        result.maxResidentKiB = static_cast<std::uint64_t>(usage.ru_maxrss);
    }
    return result;
}

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the remaining positions valid: 1234567 gets spaces at 4, then
    // at 1. Stopping at 0 keeps 123 without a leading space.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), " ");
    }
    return digits;
}

} // namespace figures
