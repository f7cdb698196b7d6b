/*
 * Runs one check and turns what it meets into findings for a sink. The check's function starts
 * events with beginEvent and reports through violation and its siblings, which stamp each finding
 * with the event current at that moment; finish adds what was only counted or kept until then. The
 * mutex guards the event, the counts and the slowest calls, and is held during each call to the
 * sink. It is not recursive, so code that leads to violation must not hold it.
 */
#include "checks/check.h"

#include "guarded_memory.h"
#include "host/script_run.h"

#include <algorithm>

namespace panelhost::validate {
namespace {

constexpr int reportedPerRule = 3;
constexpr std::size_t slowestKept = 3;
// Records are closed for the next 256 given up, a few dozen events.
constexpr std::size_t recentKept = 1024;

// The seed of one check: the run's seed mixed with the check's name, so that a check's events do
// not depend on which other checks run.
std::uint64_t checkSeed(std::uint64_t runSeed, std::string_view checkName) {
    return storm::namedSeed(runSeed, checkName);
}

} // namespace

// Compares the text of the names, not the pointers. The result points into the static table of
// allChecks, so it stays valid and is not the caller's to free.
const CheckDefinition* findCheck(std::string_view name) {
    for (const CheckDefinition& definition : allChecks()) {
        if (name == definition.name) {
            return &definition;
        }
    }
    return nullptr;
}

// A check that gives up early just returns, so finish still runs and the sink still gets its end.
// The context keeps references to all three arguments, which must outlive it.
void executeCheck(const CheckDefinition& definition, const CheckOptions& options,
                  ResultSink& sink) {
    CheckContext context(options, definition, sink);
    definition.run(context);
    context.finish();
}

CheckContext::CheckContext(const CheckOptions& options, const CheckDefinition& definition,
                           ResultSink& sink)
    : options_(options), definition_(definition), strictness_(Strictness::at(options.strictness)),
      sink_(sink), rng_(checkSeed(options.seed, definition.name)) {
    // Every record the check's host builds ends against a guard page: a read past its end
    // faults on the event that made it, whatever the heap holds. Once its call has returned it
    // is closed, so that a script that touches it later is seen.
    setGuardPages(true);
    closeGivenUpBlocks(true);
    stdout_ = std::make_unique<StdoutWatch>();
}

void CheckContext::afterCall() {
    const StdoutWatch::Written written = stdout_->take();
    if (written.bytes > 0) {
        violation(Rule::Stdout,
                  "the library wrote " + std::to_string(written.bytes) +
                      " bytes to the process's standard output: " + shortText(written.start, 80));
    }
    for (const StaleTouch& touch : takeStaleTouches()) {
        std::string of = "event " + std::to_string(touch.owner);
        {
            // Held for the look-up only, as violation below locks the same mutex. An event already
            // dropped from recent_ is named by its number alone.
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [index, what] : recent_) {
                if (index == touch.owner) {
                    of += " (" + what + ")";
                }
            }
        }
        // Filed under the current event, while the text names the older one: a touch seen in event
        // 40 may read "of event 12 (...)".
        violation(Rule::Records,
                  std::string("the library ") + (touch.written ? "wrote to " : "read ") +
                      touch.what + " of " + of +
                      " after that call had returned: a record and its texts are the host's, "
                      "for the call they come with only");
    }
}

std::int64_t CheckContext::beginEvent(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The index starts at -1, so the first event is 0.
    ++event_;
    eventWhat_ = what;
    recent_.emplace_back(event_, what);
    if (recent_.size() > recentKept) {
        recent_.pop_front();
    }
    setBlockOwner(event_);
    sink_.beginEvent(event_, what);
    return event_;
}

void CheckContext::violation(Rule rule, const std::string& message) {
    // Returns before counting, so violated stays false for a rule the check does not enforce.
    if ((definition_.enforced & ruleBit(rule)) == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The third violation makes the count 3 and is still reported; the fourth makes it 4 and is
    // only counted.
    if (++counts_[static_cast<int>(rule)] > reportedPerRule) {
        return;
    }
    sink_.finding(
        {event_, eventWhat_, FailureKind::Rule, rule, message, strictness_.severity(rule)});
}

// Leaves the counts alone: warnings have no limit and do not show in violated.
void CheckContext::warning(Rule rule, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_.finding({event_, eventWhat_, FailureKind::Rule, rule, message, Severity::Warning});
}

bool CheckContext::violated(Rule rule) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<int>(rule)] > 0;
}

void CheckContext::setupFailed(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_.finding({event_, eventWhat_, FailureKind::Setup, Rule::Export, message});
}

// Only tells the sink; the check's function must return by itself.
void CheckContext::skip(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_.skipped(reason);
}

void CheckContext::note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_.note(text);
}

void CheckContext::timed(std::chrono::nanoseconds duration) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    // Comes before the lock, since violation takes it.
    if (duration > options_.slowBound) {
        violation(Rule::SlowCall, "the call took " + std::to_string(micros / 1000) +
                                      " ms, over the bound of " +
                                      std::to_string(options_.slowBound.count()) + " ms");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (slowest_.size() == slowestKept && micros <= slowest_.back().micros) {
        return;
    }
    if (slowest_.size() == slowestKept) {
        slowest_.pop_back();
    }
    SlowCall slow{micros, event_, eventWhat_};
    // Keeps the list slowest first: with 90, 50 and 20 kept, a 60 drops the 20 and goes between 90
    // and 50.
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
    afterCall(); // a thread of the library's may have written since the last call
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SlowCall& slow : slowest_) {
        sink_.slowCall(slow);
    }
    for (int r = 0; r < static_cast<int>(Rule::Count); ++r) {
        if (counts_[r] > reportedPerRule) {
            const Rule rule = static_cast<Rule>(r);
            // With 5 violations counted, 3 went out in full and this says "2 more like these". It
            // belongs to no single event, hence -1 and no description.
            sink_.finding({-1, "", FailureKind::Rule, rule,
                           std::to_string(counts_[r] - reportedPerRule) + " more like these",
                           strictness_.severity(rule)});
        }
    }
    // The last index plus one is the number of events, 0 when none began.
    sink_.note(std::to_string(event_ + 1) + " events, " + std::to_string(commands_) + " commands");
    sink_.ended();
}

} // namespace panelhost::validate
