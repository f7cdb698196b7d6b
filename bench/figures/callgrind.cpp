#include "callgrind.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace figures {
namespace {

// A file for the run's output, removed again when the run is over.
class TemporaryFile {
public:
    explicit TemporaryFile(const char* stem) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + ".XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd >= 0) {
            close(fd);
        } else {
            path_.clear();
        }
    }
    ~TemporaryFile() {
        if (!path_.empty()) {
            std::remove(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The exit status of argv run with its output (both streams) in logPath; -1 when it could not
// start or did not exit.
int run(const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The Ir total of a callgrind output file: its "totals:" line (or "summary:" in older ones).
std::optional<std::uint64_t> totalOf(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    std::optional<std::uint64_t> total;
    while (std::getline(lines, line)) {
        for (const char* key : {"totals:", "summary:"}) {
            const std::string prefix = key;
            if (line.compare(0, prefix.size(), prefix) == 0) {
                total = std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
            }
        }
    }
    return total;
}

} // namespace

std::optional<std::uint64_t> countInstructions(const Context& context,
                                               const std::vector<std::string>& toggleCollect,
                                               const std::vector<std::string>& command,
                                               std::string& error) {
    const TemporaryFile output("callgrind.out");
    const TemporaryFile log("callgrind.log");
    if (output.path().empty() || log.path().empty()) {
        error = "cannot make a temporary file";
        return std::nullopt;
    }
    std::vector<std::string> args = {context.valgrind, "--tool=callgrind",
                                     "--callgrind-out-file=" + output.path()};
    for (const std::string& function : toggleCollect) {
        args.push_back("--toggle-collect=" + function);
    }
    args.insert(args.end(), command.begin(), command.end());
    const int status = run(args, log.path());
    if (status != 0) {
        error = "callgrind run of " + command.front() + " failed (" +
                (status < 0 ? std::string("did not run") : "exit " + std::to_string(status)) +
                "):\n" + readAll(log.path());
        return std::nullopt;
    }
    const auto total = totalOf(readAll(output.path()));
    if (!total) {
        error = "callgrind wrote no total for " + command.front();
    }
    return total;
}

} // namespace figures
