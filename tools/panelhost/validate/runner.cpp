/*
 * Runs checks one after another, each in a child process, and turns what came back into one result
 * per check. runCheck hands the child a body that runs the check against a result descriptor, then
 * parses the records read from it and adds at most one more failure for the way the process ended.
 * runChecks decides which checks run at all and passes each result on as soon as it is known. A
 * result keeps a pointer to its spec, so the specs must outlive the results.
 */
#include "runner.h"

#include <sstream>

#include "child_process.h"

namespace panelhost::validate {
namespace {

// Yields at least one field, even for an empty line, so callers may read the first one unchecked.
// Fields are unescaped after the split, so a tab that comes out of an escape does not divide a
// field.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(unescapeField(line.substr(start, tab - start)));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// The summary line of a sanitizer's report in the output, if there is one: a sanitizer turns a
// crash into a report and an exit status.
std::string sanitizerReport(const std::string& output) {
    // The markers are tried in order over the whole output, so a summary line wins over a "runtime
    // error:" that was printed earlier.
    for (const char* marker : {"SUMMARY: AddressSanitizer:", "SUMMARY: UndefinedBehaviorSanitizer:",
                               "ERROR: AddressSanitizer:", "runtime error:"}) {
        const std::size_t at = output.find(marker);
        if (at != std::string::npos) {
            const std::size_t end = output.find('\n', at);
            return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
    }
    return {};
}

std::string seconds(double s) {
    std::ostringstream out;
    // Precision counts significant digits here: 2.54 prints as "2.5 s" and 12.34 as "12.3 s".
    out.precision(s < 10 ? 2 : 3);
    out << s << " s";
    return out.str();
}

} // namespace

bool parseResults(const std::string& text, CheckResult& result) {
    bool ended = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitTabs(line);
        // A line with an unknown letter or the wrong number of fields, such as an F record cut off
        // after three, is passed over.
        if (f[0] == "F" && f.size() == 5) {
            result.failures.push_back({std::stoll(f[1]), f[2], f[3], f[4]});
        } else if (f[0] == "N" && f.size() == 2) {
            result.notes.push_back(f[1]);
        } else if (f[0] == "S" && f.size() == 4) {
            result.slowest.push_back({std::stoll(f[1]), std::stoll(f[2]), f[3]});
        } else if (f[0] == "E") {
            ended = true;
        }
    }
    return ended;
}

CheckResult runCheck(const CheckSpec& spec, const Options& options) {
    CheckResult result;
    result.spec = &spec;
    const auto timeout =
        options.timeout.count() > 0 ? options.timeout : defaultTimeout(options.strictness);
    const ChildOutcome outcome = runInChild(
        [&](int fd, ChildProgress& progress) {
            CheckContext context(options, spec, fd, progress);
            spec.run(context);
            context.finish();
        },
        timeout, timeout * totalLimitFactor);
    result.seconds = outcome.seconds;
    result.output = outcome.output;
    // Records are read before the ending is judged, so findings sent ahead of a crash are kept and
    // the crash is listed after them.
    const bool ended = parseResults(outcome.results, result);

    Failure end;
    end.event = outcome.event;
    end.what = outcome.eventWhat;
    switch (outcome.end) {
    case ChildOutcome::End::NotStarted:
        end.rule = "setup";
        end.message = outcome.error;
        result.failures.push_back(end);
        break;
    case ChildOutcome::End::TimedOut:
        end.rule = "timeout";
        end.message =
            outcome.stalled
                ? "hung: the event was still running after " +
                      seconds(std::chrono::duration<double>(timeout).count())
                : "the check was still running after " +
                      seconds(std::chrono::duration<double>(timeout * totalLimitFactor).count());
        result.failures.push_back(end);
        break;
    case ChildOutcome::End::Signalled:
        end.rule = "crash";
        end.message = "crashed with " + signalName(outcome.signal);
        result.failures.push_back(end);
        break;
    case ChildOutcome::End::Exited:
        if (outcome.exitStatus != 0 && !sanitizerReport(outcome.output).empty()) {
            end.rule = "crash";
            end.message = "crashed: " + sanitizerReport(outcome.output);
            result.failures.push_back(end);
        } else if (outcome.exitStatus != 0) {
            end.rule = "exit";
            end.message = "the process ended with exit status " +
                          std::to_string(outcome.exitStatus) + " during the event";
            result.failures.push_back(end);
        } else if (!ended) {
            // An exit status of 0 is not enough: code that calls exit(0) in the middle of a check
            // leaves no end record and fails here.
            end.rule = "exit";
            end.message = "the process ended (exit status 0) during the event";
            result.failures.push_back(end);
        }
        break;
    }
    result.status =
        result.failures.empty() ? CheckResult::Status::Passed : CheckResult::Status::Failed;
    return result;
}

std::vector<CheckResult> runChecks(const std::vector<const CheckSpec*>& checks,
                                   const Options& options,
                                   const std::function<void(const CheckResult&)>& onResult) {
    std::vector<CheckResult> results;
    bool exportFailed = false;
    for (const CheckSpec* spec : checks) {
        CheckResult result;
        if (exportFailed) {
            result.spec = spec;
            result.status = CheckResult::Status::Skipped;
            result.skipReason = "the export check failed";
        } else if (options.strictness < spec->minStrictness) {
            result.spec = spec;
            result.status = CheckResult::Status::Skipped;
            result.skipReason =
                "runs from strictness " + std::to_string(spec->minStrictness) + " up";
        } else {
            result = runCheck(*spec, options);
            // Once this is true no later check runs, so it cannot be reset. The export check must
            // therefore stand ahead of the checks it is to hold back.
            exportFailed =
                std::string(spec->name) == "export" && result.status == CheckResult::Status::Failed;
        }
        if (onResult) {
            // Must precede the move below, which leaves result without its contents.
            onResult(result);
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace panelhost::validate
