/*
 * Scales a check's limits to the strictness and turns what a running check finds into records on
 * the result descriptor. beginEvent sets the number and description that later findings carry,
 * violation filters and counts by rule, and timed ranks the longest calls. The reporting methods
 * share one non-recursive mutex, so those that go through violation call it before taking the lock
 * themselves. finish comes last, as it writes what was only counted or ranked and then the end
 * record.
 */
#include "check.h"

#include "guarded_memory.h"
#include "script_run.h"

#include <algorithm>

namespace panelhost::validate {
namespace {

constexpr int reportedPerRule = 3;
constexpr std::size_t slowestKept = 3;

} // namespace

RuleSet contractRules() {
    RuleSet rules = 0;
    // Walks the rules by number, which relies on their values running from 0 without gaps up to
    // Count.
    for (int r = 0; r < static_cast<int>(Rule::Count); ++r) {
        if (contractRule(static_cast<Rule>(r))) {
            rules |= ruleBit(static_cast<Rule>(r));
        }
    }
    return rules;
}

int stormEvents(int strictness) {
    static const int events[] = {1000,  1800,  3200,  5800,   10000,
                                 20000, 35000, 60000, 110000, 200000};
    // Entry 0 belongs to strictness 1, so 5 gives 10000 events and 10 gives 200000. The clamp
    // keeps the index inside the table: 0 is read as 1, and 12 as 10.
    return events[std::clamp(strictness, 1, 10) - 1];
}

std::chrono::milliseconds unsolicitedWindow(int strictness) {
    const int s = std::clamp(strictness, 1, 10);
    // Grows by 400 ms a step up to 5 and by 100 ms after it, the two halves meeting at 2000 ms: 1
    // gives 400 ms, 5 gives 2000 ms, 10 gives 2500 ms.
    return std::chrono::milliseconds(s <= 5 ? 400 * s : 2000 + 100 * (s - 5));
}

std::chrono::milliseconds defaultTimeout(int strictness) {
    // Stays at 10 s up to strictness 5, then adds 2 s a step: 7 gives 14 s, 10 gives 20 s.
    return std::chrono::seconds(strictness <= 5 ? 10 : 10 + 2 * (strictness - 5));
}

// The options, the definition and the progress are held by reference, so the caller must keep them
// alive as long as the context.
CheckContext::CheckContext(const Options& options, const CheckDefinition& definition, int resultFd,
                           ChildProgress& progress)
    : options_(options), definition_(definition), fd_(resultFd), progress_(progress),
      rng_(checkSeed(options.seed, definition.name)) {
    // Every record the check's host builds ends against a guard page: a read past its end
    // faults on the event that made it, whatever the heap holds.
    setGuardPages(true);
    stdout_ = std::make_unique<StdoutWatch>();
}

void CheckContext::afterCall() {
    const StdoutWatch::Written written = stdout_->take();
    if (written.bytes > 0) {
        violation(Rule::Stdout,
                  "the library wrote " + std::to_string(written.bytes) +
                      " bytes to the process's standard output: " + shortText(written.start, 80));
    }
}

std::int64_t CheckContext::beginEvent(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    // event_ starts at -1, so the first event gets 0. Number and description change under one
    // lock, so a violation from another thread never pairs one event's number with another's text.
    ++event_;
    eventWhat_ = what;
    progress_.mark(event_, what);
    return event_;
}

Severity severityAt(Rule rule, int strictness) {
    // What is only suspicious in size or time is a failure at the highest strictness.
    if ((rule == Rule::SlowCall || rule == Rule::LargeText) && strictness >= 10) {
        return Severity::Error;
    }
    return ruleSeverity(rule);
}

void CheckContext::violation(Rule rule, const std::string& message) {
    if ((definition_.enforced & ruleBit(rule)) == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts before comparing, so violations that are not written still count. Of five under one
    // rule, three are written and finish reports "2 more like these".
    if (++counts_[static_cast<int>(rule)] > reportedPerRule) {
        return;
    }
    write(failureRecord({event_, eventWhat_, FailureKind::Rule, rule, message,
                         severityAt(rule, options_.strictness)}));
}

void CheckContext::warning(Rule rule, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves counts_ alone, so a warning neither makes violated() true nor uses up the rule's
    // share of full reports.
    write(failureRecord({event_, eventWhat_, FailureKind::Rule, rule, message, Severity::Warning}));
}

bool CheckContext::violated(Rule rule) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<int>(rule)] > 0;
}

void CheckContext::setupFailed(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    write(failureRecord({event_, eventWhat_, FailureKind::Setup, Rule::Export, message}));
}

void CheckContext::skip(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    write(skipRecord(reason));
}

void CheckContext::note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    write(noteRecord(text));
}

void CheckContext::timed(std::chrono::nanoseconds duration) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    // Compares the full duration, not the truncated micros, so a call a fraction of a millisecond
    // over a bound of 1000 ms is reported, with the text saying 1000 ms.
    if (duration > options_.slowBound) {
        violation(Rule::SlowCall, "the call took " + std::to_string(micros / 1000) +
                                      " ms, over the bound of " +
                                      std::to_string(options_.slowBound.count()) + " ms");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // slowest_ runs from longest to shortest, so back() is the one to beat, and a tie leaves the
    // list as it is. With 90, 50 and 20 kept, 20 changes nothing, while 60 pushes out 20 and gives
    // 90, 60, 50.
    if (slowest_.size() == slowestKept && micros <= slowest_.back().micros) {
        return;
    }
    if (slowest_.size() == slowestKept) {
        slowest_.pop_back();
    }
    SlowCall slow{micros, event_, eventWhat_};
    const auto at =
        std::upper_bound(slowest_.begin(), slowest_.end(), slow,
                         [](const SlowCall& a, const SlowCall& b) { return a.micros > b.micros; });
    slowest_.insert(at, std::move(slow));
}

void CheckContext::countCommands(std::uint64_t commands) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_ += commands;
}

void CheckContext::finish() {
    // Has to precede the lock, since afterCall may reach violation, which locks the same mutex.
    afterCall(); // a thread of the library's may have written since the last call
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SlowCall& slow : slowest_) {
        write(slowRecord(slow));
    }
    for (int r = 0; r < static_cast<int>(Rule::Count); ++r) {
        if (counts_[r] > reportedPerRule) {
            const Rule rule = static_cast<Rule>(r);
            // The sum covers many events, so it carries -1 and no description instead of the
            // current event.
            write(failureRecord({-1, "", FailureKind::Rule, rule,
                                 std::to_string(counts_[r] - reportedPerRule) + " more like these",
                                 severityAt(rule, options_.strictness)}));
        }
    }
    write(noteRecord(std::to_string(event_ + 1) + " events, " + std::to_string(commands_) +
                     " commands"));
    write(endRecord());
}

// Takes no lock of its own: each caller holds mutex_, which keeps records from different threads
// from mixing.
void CheckContext::write(const std::string& record) {
    writeAll(fd_, record);
}

} // namespace panelhost::validate
