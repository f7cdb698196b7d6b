/*
 * Runs a shell command in a child process and gathers its output and exit status under a time
 * limit. The parent reads both pipes until they close or the deadline passes, and then waits for
 * the child. When a line to stop at is given, the first match sends SIGTERM, and reading goes on
 * so that the last output is kept.
 */
#include "run_command.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>

namespace transcripts {

CommandRun runCommand(const std::string& command, const CommandOptions& options) {
    CommandRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        run.err = "cannot make a pipe";
        return run;
    }
    const pid_t child = fork();
    if (child < 0) {
        run.err = "cannot fork";
        return run;
    }
    if (child == 0) {
        // A group of its own, so that a stop reaches whatever the shell started.
        setpgid(0, 0);
        dup2(outPipe[1], 1);
        // Sending both streams into one pipe keeps their writes in the order they were made.
        dup2(options.oneStream ? outPipe[1] : errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
            _exit(126);
        }
        for (const auto& [name, value] : options.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // A server stopped on a line runs in the shell's place, so that the stop reaches it
        // and its own exit status comes back.
        const std::string line = options.until.empty() ? command : "exec " + command;
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Parent and child both set the group, so it exists before the kill below, whichever of them
    // runs first.
    setpgid(child, child);
    // While the parent held a write end open, read would never report the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);

    const std::regex until = options.until.empty() ? std::regex() : std::regex(options.until);
    bool stopped = false;
    std::string pendingLine;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            kill(-child, SIGKILL);
            break;
        }
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[k].fd);
                // poll passes over a negative descriptor, so the other pipe can go on alone.
                fds[k].fd = -1;
                --open;
                continue;
            }
            const std::string piece(buffer, static_cast<std::size_t>(got));
            if (k == 0) {
                (options.oneStream ? run.merged : run.out) += piece;
            } else {
                run.err += piece;
            }
            if (!options.until.empty() && !stopped) {
                // A read can end in the middle of a line: "rea" and then "dy\n" are tested
                // together as "ready".
                pendingLine += piece;
                std::size_t end;
                while ((end = pendingLine.find('\n')) != std::string::npos) {
                    if (std::regex_search(pendingLine.substr(0, end), until)) {
                        kill(child, SIGTERM);
                        stopped = true;
                        break;
                    }
                    pendingLine.erase(0, end + 1);
                }
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is given as a shell would give it, so SIGTERM, 15, becomes 143.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace transcripts
