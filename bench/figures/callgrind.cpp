/*
 * Runs a command under callgrind in a child process and takes the instruction total from the
 * profile it writes. countInstructions makes one temporary file for the profile and one for the
 * run's output, puts valgrind's arguments together and lets totalOf read the profile once the run
 * has exited with 0. Both files go on return, so error carries a copy of the log's text.
 */
#include "callgrind.h"

#include <cstdlib>
#include <sstream>

#include "figure_support.h"

namespace figures {
namespace {

// The Ir total of a callgrind output file: its "totals:" line (or "summary:" in older ones).
std::optional<std::uint64_t> totalOf(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    std::optional<std::uint64_t> total;
    while (std::getline(lines, line)) {
        for (const char* key : {"totals:", "summary:"}) {
            const std::string prefix = key;
            if (line.compare(0, prefix.size(), prefix) == 0) {
                // strtoull skips the blanks after the key and stops at the first character that is
                // not a digit: "totals: 1234" gives 1234. A later matching line replaces an
                // earlier one.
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
    // The command comes last, because valgrind takes the first argument that is not an option as
    // the program to run.
    args.insert(args.end(), command.begin(), command.end());
    const int status = runProgram(args, log.path()).status;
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
