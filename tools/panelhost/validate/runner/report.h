// The validator's report: one line per check as it ends (with its failures under it), the
// slowest calls, a summary with the seed; and the same as JUnit XML for CI.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "runner/runner.h"

namespace panelhost::validate {

// A failed check, or with --strict-warnings one with warnings.
bool failsTheRun(const CheckResult& result, const Options& options);

void printHeader(std::ostream& out, const Options& options);
void printResult(std::ostream& out, const CheckResult& result, const Options& options);
// The slowest calls over all checks, how many check processes ran at once at most, and the
// summary line.
void printSummary(std::ostream& out, const std::vector<CheckResult>& results,
                  const Options& options, std::size_t mostRunning);

// One failure as printed: the check, the seed, the event index and what happened.
std::string describeFailure(const CheckResult& result, const Failure& failure,
                            const Options& options);

std::string junitReport(const std::vector<CheckResult>& results, const Options& options);
// Writes the report; false and a message naming the file when it cannot.
bool writeJUnit(const std::string& file, const std::vector<CheckResult>& results,
                const Options& options, std::string& error);

} // namespace panelhost::validate
