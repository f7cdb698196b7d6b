/*
 * Runs checks in child processes and turns what each process left behind into a CheckResult.
 * checkWork packs a check as work for a child, resultOf joins the records the child sent with the
 * way its process ended, and runCheck does both for one check. runChecks first puts the leading
 * gates through runCheck one by one, then keeps a pool of children going and polls them from a
 * single loop. Results are stored by the index of their check, so children may end in any sequence
 * while onResult still hears of them in the order of checks.
 */
#include "runner/runner.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <sstream>

#include "host_command.h"
#include "runner/check_child.h"
#include "runner/child_process.h"
#include "runner/record_sink.h"
#include "runner/usable_cpus.h"

namespace panelhost::validate {
namespace {

// The summary line of a sanitizer's report in the output, if there is one: a sanitizer turns a
// crash into a report and an exit status.
std::string sanitizerReport(const std::string& output) {
    // The markers are tried in this order over the whole output, so a summary line wins even when
    // an error line stands before it. The text returned starts at the marker, without what
    // precedes it on its line.
    for (const char* marker : {"SUMMARY: AddressSanitizer:", "SUMMARY: UndefinedBehaviorSanitizer:",
                               "ERROR: AddressSanitizer:", "runtime error:"}) {
        const std::size_t at = output.find(marker);
        if (at != std::string::npos) {
            const std::size_t end = output.find('\n', at);
            // Output cut off before its line feed still counts: the rest of the text is taken.
            return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
    }
    return {};
}

std::string seconds(double s) {
    std::ostringstream out;
    // The precision counts significant digits, not decimals: 2.46 gives "2.5 s" and 12.34 gives
    // "12.3 s".
    out.precision(s < 10 ? 2 : 3);
    out << s << " s";
    return out.str();
}

} // namespace

// Appends to what result already holds, and sorts the failure records by severity into warnings
// and failures. The return value matters for a process that exits with status 0: without the end
// record that exit is a failure.
bool parseResults(const std::string& text, CheckResult& result) {
    CheckRecords records = readRecords(text);
    for (Failure& failure : records.failures) {
        (failure.severity == Severity::Warning ? result.warnings : result.failures)
            .push_back(std::move(failure));
    }
    for (std::string& note : records.notes) {
        result.notes.push_back(std::move(note));
    }
    for (SlowCall& call : records.slowest) {
        result.slowest.push_back(std::move(call));
    }
    if (!records.skipped.empty()) {
        result.skipReason = std::move(records.skipped);
    }
    return records.ended;
}

namespace {

// A timeout given in the options wins; zero or less means the one that belongs to the strictness.
// The children's limits and the timeout messages both come from here, so they agree.
std::chrono::milliseconds eventLimit(const Options& options) {
    return options.timeout.count() > 0 ? options.timeout
                                       : Strictness::at(options.strictness).eventTimeout;
}

// The work of one check's process: on Windows the arguments that make panelhost run it, on
// POSIX the check itself, run in the fork.
ChildWork checkWork(const CheckDefinition& definition, const Options& options) {
#if defined(_WIN32)
    return checkChildArguments(definition, options);
#else
    // The lambda holds references, so definition and options must outlive the work made from them.
    return [&definition, &options](int fd, ChildProgress& progress) {
        RecordSink sink(fd, progress);
        executeCheck(definition, options, sink);
    };
#endif
}

// What the check found, and how its process ended.
CheckResult resultOf(const CheckDefinition& definition, const Options& options,
                     const ChildOutcome& outcome) {
    CheckResult result;
    result.definition = &definition;
    result.seconds = outcome.seconds;
    result.output = outcome.output;
    // The records are read before the ending is judged, so what the check reported itself stands
    // in front of the failure added for a crash or a timeout.
    const bool ended = parseResults(outcome.results, result);
    const auto limit = eventLimit(options);

    // Filled in for every ending, but added to the failures only in the branches below that find
    // something wrong. Its event is the one the process had reached.
    Failure end;
    end.event = outcome.event;
    end.what = outcome.eventWhat;
    switch (outcome.end) {
    case ChildOutcome::End::NotStarted:
        end.kind = FailureKind::Setup;
        end.message = outcome.error;
        result.failures.push_back(end);
        break;
    case ChildOutcome::End::TimedOut:
        end.kind = FailureKind::Timeout;
        // A stalled child overran the limit for one event; otherwise the whole check overran that
        // limit times totalLimitFactor, the same product that is passed when the child is started.
        end.message =
            outcome.stalled
                ? "hung: the event was still running after " +
                      seconds(std::chrono::duration<double>(limit).count())
                : "the check was still running after " +
                      seconds(std::chrono::duration<double>(limit * totalLimitFactor).count());
        result.failures.push_back(end);
        break;
    case ChildOutcome::End::Signalled:
        end.kind = FailureKind::Crash;
        end.message = "crashed with " + signalName(outcome.signal);
        if (!sanitizerReport(outcome.output).empty()) {
            end.message += ": " + sanitizerReport(outcome.output);
        }
        result.failures.push_back(end);
        break;
    case ChildOutcome::End::Exception:
        end.kind = FailureKind::Crash;
        end.message = "crashed with " + exceptionName(outcome.exceptionCode);
        if (!outcome.exceptionModule.empty()) {
            end.message += " in " + outcome.exceptionModule;
        }
        result.failures.push_back(end);
        break;
    case ChildOutcome::End::Exited:
        // A sanitizer can end the process with an ordinary exit status, so its report is looked
        // for first; the plain exit branch would otherwise hide a crash.
        if (outcome.exitStatus != 0 && !sanitizerReport(outcome.output).empty()) {
            end.kind = FailureKind::Crash;
            end.message = "crashed: " + sanitizerReport(outcome.output);
            result.failures.push_back(end);
        } else if (outcome.exitStatus != 0) {
            end.kind = FailureKind::Exit;
            end.message = "the process ended with exit status " +
                          std::to_string(outcome.exitStatus) + " during the event";
            result.failures.push_back(end);
        } else if (!ended) {
            // Status 0 without an end record means the process left before the check was through,
            // for example because the script called exit(0).
            end.kind = FailureKind::Exit;
            end.message = "the process ended (exit status 0) during the event";
            result.failures.push_back(end);
        }
        break;
    }
    // The order ranks the outcomes: a failure outweighs a skip reason, and a skip reason outweighs
    // warnings, so a check with both a reason and warnings counts as skipped.
    result.status = !result.failures.empty()     ? CheckResult::Status::Failed
                    : !result.skipReason.empty() ? CheckResult::Status::Skipped
                    : !result.warnings.empty()   ? CheckResult::Status::Warned
                                                 : CheckResult::Status::Passed;
    return result;
}

CheckResult skipped(const CheckDefinition& definition, std::string reason) {
    CheckResult result;
    result.definition = &definition;
    result.status = CheckResult::Status::Skipped;
    result.skipReason = std::move(reason);
    return result;
}

} // namespace

CheckResult runCheck(const CheckDefinition& definition, const Options& options) {
    const auto limit = eventLimit(options);
    return resultOf(definition, options,
                    runInChild(checkWork(definition, options), limit, limit * totalLimitFactor));
}

namespace {

// The events a finished check delivered, from its note "N events, M commands".
std::int64_t eventsOf(const CheckResult& result) {
    // The first note containing " events" decides: "120 events, 8 commands" gives 120. Without
    // such a note, or when the text before it is no plain number, the check adds 0 to the
    // progress.
    for (const std::string& note : result.notes) {
        const std::size_t space = note.find(" events");
        if (space != std::string::npos) {
            return parsePlainDecimal(note.substr(0, space), 0, LLONG_MAX).value_or(0);
        }
    }
    return 0;
}

} // namespace

std::vector<CheckResult> runChecks(const std::vector<const CheckDefinition*>& checks,
                                   const Options& options,
                                   const std::function<void(const CheckResult&)>& onResult,
                                   const std::function<void(const RunProgress&)>& onProgress) {
    const std::size_t count = checks.size();
    std::vector<CheckResult> results(count);
    // An entry turns true only after the result at the same index is complete, since tell hands
    // out whatever is marked here.
    std::vector<bool> ready(count, false);
    std::size_t reported = 0;
    // Reports the finished results up to the first gap. If checks 0 and 2 are done while 1 still
    // runs, only 0 is told; once 1 ends, 1 and 2 follow. reported moves on past each, so none is
    // told twice.
    auto tell = [&] {
        while (reported < count && ready[reported]) {
            if (onResult) {
                onResult(results[reported]);
            }
            ++reported;
        }
    };

    // The gates first, one at a time: without them nothing else can run.
    std::size_t next = 0;
    // Only gates at the very front are handled here; one placed after an ordinary check is run in
    // the pool like the others.
    while (next < count && checks[next]->gate) {
        const std::size_t i = next++;
        results[i] = runCheck(*checks[i], options);
        ready[i] = true;
        if (results[i].status == CheckResult::Status::Failed) {
            // Everything after the failed gate is skipped, further gates included. Setting next to
            // count then ends this loop and leaves the pool below with nothing to start.
            for (std::size_t j = next; j < count; ++j) {
                results[j] =
                    skipped(*checks[j], std::string("the ") + checks[i]->name + " check failed");
                ready[j] = true;
            }
            next = count;
        }
        tell();
    }

    struct Running {
        std::size_t index;
        std::unique_ptr<ChildProcess> child;
    };
    std::vector<Running> running;
    std::size_t mostRunning = next > 0 ? 1 : 0; // the gates ran one at a time
    std::int64_t finishedEvents = 0;
    for (std::size_t i = 0; i < next; ++i) {
        finishedEvents += eventsOf(results[i]);
    }
    // At least one slot is needed: with none, the loop below would start nothing and never end.
    const std::size_t jobs = static_cast<std::size_t>(std::max(1, options.jobs));
    const auto limit = eventLimit(options);
    const Strictness strictness = Strictness::at(options.strictness);
    // The rest in their order, those that wait longest first: a check that mostly waits
    // finishes no sooner for starting late, and meanwhile the others run beside it.
    std::vector<std::size_t> order;
    for (std::size_t i = next; i < count; ++i) {
        order.push_back(i);
    }
    // The sort must be stable so that checks with equal waits keep the order they were given in.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return strictness.waits(checks[a]->name) > strictness.waits(checks[b]->name);
    });
    auto progressNow = [&] {
        RunProgress progress;
        progress.total = count;
        progress.done = static_cast<std::size_t>(std::count(ready.begin(), ready.end(), true));
        progress.events = finishedEvents;
        for (const Running& r : running) {
            progress.running.push_back(checks[r.index]->name);
            // A running check counts with its current event plus one, so one at event 4 adds 5.
            // When it ends it leaves running, and the number from its note goes into
            // finishedEvents instead.
            progress.events += r.child->currentEvent() + 1;
        }
        progress.mostRunning = mostRunning;
        return progress;
    };
    std::size_t started = 0;
    while (started < order.size() || !running.empty()) {
        // Fills the free slots. A check that is skipped or cannot be started gets its result at
        // once and takes no slot, so the loop goes on to the next one.
        while (started < order.size() && running.size() < jobs) {
            const std::size_t i = order[started++];
            const CheckDefinition& definition = *checks[i];
            if (!strictness.runs(definition.name)) {
                results[i] =
                    skipped(definition, "runs from strictness " +
                                            std::to_string(runsFrom(definition.name)) + " up");
                ready[i] = true;
                continue;
            }
            auto child = std::make_unique<ChildProcess>();
            if (!child->start(checkWork(definition, options), limit, limit * totalLimitFactor)) {
                results[i] = resultOf(definition, options, child->outcome());
                ready[i] = true;
                continue;
            }
            running.push_back({i, std::move(child)});
            mostRunning = std::max(mostRunning, running.size());
        }
        tell();
        // With at least one slot, nothing running here means that order is used up, so continue
        // leads to the loop's end.
        if (running.empty()) {
            continue;
        }
        // Built anew each round, because the loop below erases the children that have ended and
        // their pointers with them.
        std::vector<ChildProcess*> waiting;
        for (const Running& r : running) {
            waiting.push_back(r.child.get());
        }
        waitForChildren(waiting, 20);
        for (auto it = running.begin(); it != running.end();) {
            // A true step means the child is finished and its outcome can be read. erase returns
            // the following entry, so the iterator advances only in the other branch.
            if (it->child->step()) {
                results[it->index] = resultOf(*checks[it->index], options, it->child->outcome());
                ready[it->index] = true;
                finishedEvents += eventsOf(results[it->index]);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        tell();
        if (onProgress) {
            onProgress(progressNow());
        }
    }
    tell();
    if (onProgress) {
        // The last call shows the run complete. It is needed because the loop may never be
        // entered, or may leave through continue without telling the progress.
        onProgress(progressNow());
    }
    return results;
}

int defaultJobs() {
    return std::clamp(usableCpus(), 1, 8);
}

} // namespace panelhost::validate
