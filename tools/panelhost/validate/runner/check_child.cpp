/*
 * Carries one check's name and options across a process start as a flat argument list, then runs
 * that check in the new process. The parent side builds the list; the child recognises it, parses
 * it strictly and, on Windows, executes the check. Writer and parser share fixed positions, so a
 * change to one needs the same change in the other.
 */
#include "runner/check_child.h"

#include <charconv>
#include <cstdio>

#include "host_command.h"
#include "runner/child_process.h"
#include "runner/record_sink.h"

#if defined(_WIN32)
#include <windows.h>

#include <io.h>
#endif

namespace panelhost::validate {
namespace {

constexpr const char* childFlag = "--check-child";

bool readNumber(const std::string& text, long long low, long long high, long long& out) {
    const auto value = parsePlainDecimal(text, low, high);
    if (!value) {
        return false;
    }
    out = *value;
    return true;
}

// A seed as the parent wrote it: digits only, any 64-bit value.
bool readSeed(const std::string& text, std::uint64_t& out) {
    // Parsed apart from the other numbers because a seed may exceed what long long holds.
    // Comparing stop with end rejects trailing text: "12x" stops at the x.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end;
}

} // namespace

std::vector<std::string> checkChildArguments(const CheckDefinition& definition,
                                             const CheckOptions& options) {
    // Fifteen entries: three that name the check, then six pairs of flag and value, so the values
    // sit at the even places 4 to 14.
    return {"validate",
            childFlag,
            definition.name,
            "--library",
            options.library,
            "--panel-dir",
            options.panelDir,
            "--strictness",
            std::to_string(options.strictness),
            "--seed",
            std::to_string(options.seed),
            "--timeout-ms",
            std::to_string(options.timeout.count()),
            "--slow-bound-ms",
            std::to_string(options.slowBound.count())};
}

bool isCheckChild(const std::vector<std::string>& arguments) {
    return arguments.size() >= 2 && arguments[0] == "validate" && arguments[1] == childFlag;
}

bool parseCheckChild(const std::vector<std::string>& arguments, const CheckDefinition*& definition,
                     CheckOptions& options, std::string& error) {
    if (!isCheckChild(arguments) || arguments.size() != 15) {
        error = "not the arguments of a check's process";
        return false;
    }
    definition = findCheck(arguments[2]);
    if (definition == nullptr) {
        error = "no check named " + arguments[2];
        return false;
    }
    long long strictness = 0, timeout = 0, slow = 0;
    std::uint64_t seed = 0;
    // The upper limit of 1LL << 40 milliseconds is nearly 35 years. Nothing is written to options
    // until every test has passed, so a failed parse leaves them as they were.
    if (arguments[3] != "--library" || arguments[5] != "--panel-dir" ||
        arguments[7] != "--strictness" || !readNumber(arguments[8], 1, 10, strictness) ||
        arguments[9] != "--seed" || !readSeed(arguments[10], seed) ||
        arguments[11] != "--timeout-ms" || !readNumber(arguments[12], 0, 1LL << 40, timeout) ||
        arguments[13] != "--slow-bound-ms" || !readNumber(arguments[14], 0, 1LL << 40, slow)) {
        error = "the options of the check's process are not valid";
        return false;
    }
    options.library = arguments[4];
    options.panelDir = arguments[6];
    options.strictness = static_cast<int>(strictness);
    options.seed = seed;
    options.timeout = std::chrono::milliseconds(timeout);
    options.slowBound = std::chrono::milliseconds(slow);
    return true;
}

#if defined(_WIN32)
int checkChildMain(std::vector<std::string> arguments) {
    ChildChannel channel;
    std::string error;
    const CheckDefinition* definition = nullptr;
    CheckOptions options;
    if (!ChildChannel::attach(arguments, channel, error) ||
        !parseCheckChild(arguments, definition, options, error)) {
        std::fprintf(stderr, "panelhost validate: %s\n", error.c_str());
        return 2;
    }
    {
        // The inner scope destroys the sink before the descriptor it was given is closed.
        RecordSink sink(channel.resultFd, *channel.progress);
        executeCheck(*definition, options, sink);
    }
    // TerminateProcess does not flush the C streams, so buffered output would be lost without
    // this.
    std::fflush(nullptr);
    _close(channel.resultFd);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
#endif

} // namespace panelhost::validate
