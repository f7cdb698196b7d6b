// Runs each check in a child process of its own and reads back what it found. A child that
// crashes, aborts, exits or runs past its time limit is a failed check, not the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checks/check.h"
#include "runner/results.h"

namespace panelhost::validate {

// The checks a run starts at the same time unless told: the CPUs this process may use, at
// most 8.
int defaultJobs();

// What a run is given: the options of each check, and how the run goes.
struct Options : CheckOptions {
    int jobs = 1;                // checks run at the same time, each in its own process
    bool strictWarnings = false; // a warning fails the run too
};

struct CheckResult {
    const CheckDefinition* definition = nullptr;
    // Warned: nothing failed, but something is suspicious (see warnings).
    enum class Status { Passed, Warned, Failed, Skipped } status = Status::Passed;
    std::vector<Failure> failures;
    std::vector<Failure> warnings;
    std::vector<std::string> notes;
    std::vector<SlowCall> slowest; // slowest first
    double seconds = 0;
    std::string output; // what the check's process wrote to its standard output and error
    std::string skipReason;
};

CheckResult runCheck(const CheckDefinition& definition, const Options& options);

// Where a run is, for a display of its progress.
struct RunProgress {
    std::size_t done = 0; // checks with a result
    std::size_t total = 0;
    std::vector<const char*> running; // the checks whose processes run
    std::int64_t events = 0;          // events delivered so far, in every check
    std::size_t mostRunning = 0;      // the most check processes that ran at once so far
};

// Runs the checks, up to options.jobs at a time, and tells onResult about each in the order
// of checks. The gates at the front run alone, one after the other; when one fails the others
// are skipped. The others start in their order but for those that wait long by design (their
// idle windows), which start first.
// onProgress, when given, hears of the run every few hundredths of a second, and at its end.
std::vector<CheckResult>
runChecks(const std::vector<const CheckDefinition*>& checks, const Options& options,
          const std::function<void(const CheckResult&)>& onResult,
          const std::function<void(const RunProgress&)>& onProgress = nullptr);

// Reads the result channel's records (and a skip's reason) into result; true when the end
// record came.
bool parseResults(const std::string& text, CheckResult& result);

} // namespace panelhost::validate
