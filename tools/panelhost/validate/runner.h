// Runs each check in a child process of its own and reads back what it found. A child that
// crashes, aborts, exits or runs past its time limit is a failed check, not the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "results.h"

namespace panelhost::validate {

struct CheckResult {
    const CheckDefinition* definition = nullptr;
    enum class Status { Passed, Failed, Skipped } status = Status::Passed;
    std::vector<Failure> failures;
    std::vector<std::string> notes;
    std::vector<SlowCall> slowest; // slowest first
    double seconds = 0;
    std::string output; // what the check's process wrote to its standard output and error
    std::string skipReason;
};

CheckResult runCheck(const CheckDefinition& definition, const Options& options);

// Runs the checks, up to options.jobs at a time, and tells onResult about each in the order
// of checks. The gates at the front run alone, one after the other; when one fails the others
// are skipped.
std::vector<CheckResult> runChecks(const std::vector<const CheckDefinition*>& checks,
                                   const Options& options,
                                   const std::function<void(const CheckResult&)>& onResult);

// Reads the result channel's records (and a skip's reason) into result; true when the end
// record came.
bool parseResults(const std::string& text, CheckResult& result);

} // namespace panelhost::validate
