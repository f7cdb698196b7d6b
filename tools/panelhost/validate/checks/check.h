// What a check is and what it has while it runs: its options, the strictness they ask for, its
// own random generator, the event counter, and the sink its findings go to. A check knows
// nothing of where it runs (the runner gives each its own process) or where its findings go;
// what it finds it reports as breaches of the rulebook's rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "checks/findings.h"
#include "checks/result_sink.h"
#include "checks/rule_set.h"
#include "checks/stdout_watch.h"
#include "checks/strictness.h"
#include "rng.h"
#include "rules.h"

namespace panelhost::validate {

// What a check is run with.
struct CheckOptions {
    std::string library;
    std::string panelDir;
    int strictness = defaultStrictness;
    std::uint64_t seed = 0;
    std::chrono::milliseconds timeout{0}; // per event; 0 takes the strictness's
    std::chrono::milliseconds slowBound{1000};
};

class CheckContext;

struct CheckDefinition {
    const char* name;
    const char* summary;
    RuleSet enforced; // violations of these rules fail the check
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
// The check of that name, or null.
const CheckDefinition* findCheck(std::string_view name);

// Runs one check to its end, here, with its findings going to the sink.
void executeCheck(const CheckDefinition& definition, const CheckOptions& options, ResultSink& sink);

// What a running check has.
class CheckContext {
public:
    CheckContext(const CheckOptions& options, const CheckDefinition& definition, ResultSink& sink);

    const CheckOptions& options() const { return options_; }
    const CheckDefinition& definition() const { return definition_; }
    const Strictness& strictness() const { return strictness_; }
    storm::Rng& rng() { return rng_; }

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

    // After each call into the script: what it wrote to the standard output meanwhile, and the
    // records of earlier calls it touched.
    void afterCall();

    // Counts the commands one host received, for the report.
    void countCommands(std::uint64_t commands);

    // Gives the slowest calls, the counts of unreported violations and the end to the sink.
    void finish();

private:
    const CheckOptions& options_;
    const CheckDefinition& definition_;
    const Strictness strictness_;
    ResultSink& sink_;
    storm::Rng rng_;
    std::int64_t event_ = -1;
    std::string eventWhat_;
    // The latest events, oldest first, to name the one whose record a script touched later.
    std::deque<std::pair<std::int64_t, std::string>> recent_;
    mutable std::mutex mutex_;
    int counts_[static_cast<int>(Rule::Count)] = {};
    std::vector<SlowCall> slowest_;
    std::uint64_t commands_ = 0;
    std::unique_ptr<StdoutWatch> stdout_;
};

} // namespace panelhost::validate
