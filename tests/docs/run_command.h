// Runs a command of the docs as a reader would type it: through /bin/sh, in a folder, with both
// output streams kept (in one pipe, in the order written, or apart).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace transcripts {

struct CommandRun {
    std::string merged; // stdout and stderr as they came, when run in one pipe
    std::string out;
    std::string err;
    int status = -1; // the exit status; 128 + N for a signal N
    bool timedOut = false;
};

struct CommandOptions {
    std::string directory;
    std::vector<std::pair<std::string, std::string>> environment; // set on top of this one's
    bool oneStream = true;
    // A pattern: once a line of the output matches, the command is sent SIGTERM (a server
    // quoted from its start to its stop); the command is then one program, run in the shell's
    // place. Empty: it runs to its end.
    std::string until;
    int timeoutSeconds = 600;
};

CommandRun runCommand(const std::string& command, const CommandOptions& options);

} // namespace transcripts
