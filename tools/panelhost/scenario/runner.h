// Runs a scenario against a session: actions become events, expectations are checked, and
// every failure names the file and line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scenario.h"
#include "session.h"
#include "traffic_printer.h"

namespace panelhost {

struct RunOptions {
    bool echo = true;    // print each line as it runs, with ok for a kept expectation
    bool strict = false; // warnings of the host fail the run too
    bool fullLists = false;
    bool quiet = false; // no traffic, whatever the scenario's log lines say
    // Keep the commands of each action for expect sent and not-sent lines (a run of a scenario
    // held whole sees for itself whether it has any).
    bool keepSent = true;
    // For a front end that shows each step or paces the run: called before each step, with its
    // source; false ends the run there, that step not run.
    std::function<bool(const Step&)> beforeStep;
    // Moves the clock for an advance line, delivering the ticks due on the way (the session's
    // advanceClock when empty); a front end may take its time over it.
    std::function<void(std::int64_t ms)> advance;
};

struct RunResult {
    std::size_t steps = 0;    // the steps run
    int failures = 0;         // failed expectations and steps that could not be carried out
    std::size_t errors = 0;   // host errors found while the scenario ran
    std::size_t warnings = 0; // host warnings found while the scenario ran
    bool stopped = false;     // beforeStep ended it before its last step
    bool passed(bool strict) const {
        return !stopped && failures == 0 && errors == 0 && (!strict || warnings == 0);
    }
};

class ScenarioRunner : private StateObserver {
public:
    ScenarioRunner(Session& session, TrafficPrinter& printer, std::ostream& out, std::ostream& err,
                   RunOptions options = {});
    ~ScenarioRunner() override;

    RunResult run(const Scenario& scenario);
    // Runs each step as the reader reads it: a scenario of any length in the memory of a step.
    // A line that cannot be read (the file changed after it was checked) is a failed line.
    RunResult run(ScenarioReader& reader);

private:
    struct StepRule;
    static const StepRule& ruleOf(StepKind kind);

    void runStep(const Step& s, const std::string& file, RunResult& result);
    // Counts a failed line; the first few are printed.
    void fail(const std::string& line, RunResult& result);
    RunResult finish(const std::string& file, RunResult result, const ProblemCounts& before);

    void traffic(const CallRecord& record) override;
    bool takesTraffic() const override { return options_.keepSent; }
    std::optional<int> resolve(const DeviceRef& device, std::string& why) const;

    // Each kind of step carried out: an empty text on success, else what failed.
    std::string press(const Step& s);
    std::string parent(const Step& s);
    std::string set(const Step& s);
    std::string advance(const Step& s);
    std::string show(const Step& s);
    std::string say(const Step& s);
    std::string facility(const Step& s);
    std::string log(const Step& s);
    std::string expectSlot(const Step& s);
    std::string expectControl(const Step& s);
    std::string expectSent(const Step& s); // and not sent
    std::string expectReply(const Step& s);
    std::string expectShown(const Step& s); // and hidden
    std::string expectTimer(const Step& s);

    Session& session_;
    TrafficPrinter& printer_;
    std::ostream& out_;
    std::ostream& err_;
    RunOptions options_;
    std::vector<std::string> sent_; // commands of the last action: the first sentCount_
    std::size_t sentCount_ = 0;
    bool hadParent_ = false;
    std::optional<std::string> lastReply_;
};

// Prints every panel that is shown (or one panel) as renderPanel does.
void showPanels(const Session& session, std::ostream& out, const std::string& panel,
                bool fullLists);

} // namespace panelhost
