// What a check is and what it has while it runs: the run's options, its own random generator,
// the event counter, and the channel back to the runner. Every check runs in a child process
// of its own (runner.h); what it finds it reports as violations of the rulebook's rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.h"
#include "results.h"
#include "rng.h"
#include "rules.h"
#include "stdout_watch.h"

namespace panelhost::validate {

// Each contract check enforces one rule of the rulebook, the storms every rule of the contract.
using RuleSet = std::uint32_t;
constexpr RuleSet ruleBit(Rule rule) {
    return RuleSet{1} << static_cast<int>(rule);
}
static_assert(static_cast<int>(Rule::Count) <= 32, "a rule set holds every rule");
// The rules of the channel's contract; the rules of the host's set-up are never a check's.
RuleSet contractRules();

// The severity a rule's violations have at a strictness: the rule's own, but slow calls and
// texts over 64 KiB fail at the highest strictness.
Severity severityAt(Rule rule, int strictness);

struct Options {
    std::string library;
    std::string panelDir;
    int strictness = 5;
    std::uint64_t seed = 0;
    std::chrono::milliseconds timeout{0}; // per event; 0 picks one from the strictness
    std::chrono::milliseconds slowBound{1000};
    int jobs = 1;                // checks run at the same time, each in its own process
    bool strictWarnings = false; // a warning fails the run too
};

// Events per storm at a strictness: thousands at 1, hundreds of thousands at 10.
int stormEvents(int strictness);
// How long the threads check watches for calls nobody asked for, while the object lives and
// again after its destruction: 2 s at the default strictness, longer above, shorter below.
std::chrono::milliseconds unsolicitedWindow(int strictness);
// The time one event may take at a strictness before its check counts as hung. A whole check
// may take totalLimitFactor times that.
std::chrono::milliseconds defaultTimeout(int strictness);
constexpr int totalLimitFactor = 20;

class CheckContext;

struct CheckDefinition {
    const char* name;
    const char* summary;
    RuleSet enforced;  // violations of these rules fail the check
    int minStrictness; // runs from this strictness up
    void (*run)(CheckContext& context);
    // The checks after it need what it holds the library to: it runs alone, before them, and
    // when it fails they are skipped.
    bool gate = false;
};

// The checks in the order they run. The first ones, "interface" and "export", are gates: when
// one fails the others are skipped, as they all need the export and the interface. The
// interface comes first: every other check calls the object's slots as the compiler lays them
// out, and with the wrong layout that is a crash somewhere later.
const std::vector<CheckDefinition>& allChecks();

// Child side of a running check: writes its records (results.h) to the result channel.
class CheckContext {
public:
    CheckContext(const Options& options, const CheckDefinition& definition, int resultFd,
                 ChildProgress& progress);

    const Options& options() const { return options_; }
    const CheckDefinition& definition() const { return definition_; }
    int strictness() const { return options_.strictness; }
    Rng& rng() { return rng_; }

    // Starts the next event: its index (0 for the first) and a description for reports.
    std::int64_t beginEvent(const std::string& what);
    std::int64_t event() const { return event_; }
    const std::string& eventWhat() const { return eventWhat_; }

    // Reports a violation at the current event, with the severity the rule has at the run's
    // strictness. Safe from any thread. Only enforced rules are reported, the first few of each
    // rule in full and the rest counted.
    void violation(Rule rule, const std::string& message);
    // Reports a warning under the rule, whatever the check enforces: something about the run
    // that its user must know (a panel directory without the library's layout files).
    void warning(Rule rule, const std::string& message);
    bool violated(Rule rule) const;
    // Reports that the check could not get as far as its own rule (the library did not load,
    // the export returned null): a failure whatever the check enforces.
    void setupFailed(const std::string& message);
    void note(const std::string& text);
    // The check cannot hold this library to its rule, for a reason another check reports.
    void skip(const std::string& reason);

    // Times one call into the script: keeps the slowest, and reports a call over the bound
    // (a warning, a failure at the highest strictness).
    void timed(std::chrono::nanoseconds duration);

    // After each call into the script: what it wrote to the standard output meanwhile.
    void afterCall();

    // Counts the commands one host received, for the report.
    void countCommands(std::uint64_t commands);

    // Writes the slowest calls, the counts of unreported violations and the end record.
    void finish();

private:
    void write(const std::string& record);

    const Options& options_;
    const CheckDefinition& definition_;
    int fd_;
    ChildProgress& progress_;
    Rng rng_;
    std::int64_t event_ = -1;
    std::string eventWhat_;
    mutable std::mutex mutex_;
    int counts_[static_cast<int>(Rule::Count)] = {};
    std::vector<SlowCall> slowest_;
    std::uint64_t commands_ = 0;
    std::unique_ptr<StdoutWatch> stdout_;
};

} // namespace panelhost::validate
