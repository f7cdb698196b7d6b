/*
 * Turns a storm's events into scenario text and judges such a text against two libraries. The
 * writer drives both builds through one pair, takes each event's step from the first build's host
 * before the event is delivered, and then writes checks from the calls the pair's watcher
 * recorded. Events without a step become comments but are still delivered. The judge never sees
 * the storm's events: it parses the text once and runs it in a separate session for each library,
 * so a difference that needs a left-out event may not show there.
 */
#include "storm_scenario.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "build_pair.h"
#include "runner.h"
#include "scenario.h"
#include "session.h"
#include "step_line.h"
#include "traffic_printer.h"

namespace panelhost {
namespace {

using storm::EventKind;
using storm::StormEvent;

// A scenario holds one step to a line, so a text with a line feed or carriage return in it cannot
// be written as a step or a check.
bool fitsOnALine(const std::string& text) {
    return text.find_first_of("\n\r") == std::string::npos;
}

// The step a scenario makes of the event on the first build's host as it stands, or why it
// makes none.
struct ScenarioStep {
    std::string line;
    std::string why; // not empty: no step
};

ScenarioStep stepOf(const StormEvent& e, const EmulatedHost& host) {
    switch (e.kind) {
    case EventKind::Press: {
        const PanelState* panel = host.findPanel(e.panel);
        const ControlState* control = panel != nullptr ? panel->find(e.control) : nullptr;
        // An unknown panel leaves control null too, so past this check both pointers can be
        // followed.
        if (control == nullptr) {
            return {"", "a press on a control the layouts do not have"};
        }
        if (!panel->shown || !control->enabled) {
            return {"", std::string("a press on a control ") +
                            (!panel->shown ? "of a panel not shown" : "that is disabled")};
        }
        std::string value = e.text;
        // A list press must carry "select=" and an existing entry. The seven characters of the
        // prefix are cut off, so "select=CAM 1" becomes a press with the value "CAM 1".
        if (control->kind == ControlKind::List) {
            const bool entry = e.text.rfind("select=", 0) == 0 &&
                               std::find(control->entries.begin(), control->entries.end(),
                                         e.text.substr(7)) != control->entries.end();
            if (!entry) {
                return {"", "a press on a list that chooses no entry of it"};
            }
            value = e.text.substr(7);
        }
        if (!fitsOnALine(value + e.panel + e.control)) {
            return {"", "a press with a line end in it"};
        }
        return {stepLine(pressStep(e.panel, e.control, value)), ""};
    }
    case EventKind::SetSlot:
        if (host.facility().findByNumber(e.device) == nullptr) {
            return {"", "a slot of a device the facility does not have"};
        }
        if (!fitsOnALine(e.text)) {
            return {"", "a slot text with a line end in it"};
        }
        return {stepLine(setStep(e.device, e.slot, e.text)), ""};
    case EventKind::Parent:
        if (e.nullData || !fitsOnALine(e.text)) {
            return {"", e.nullData ? "a parent command with a null text"
                                   : "a parent command with a line end in it"};
        }
        return {stepLine(parentStep(e.text)), ""};
    case EventKind::Tick: {
        const auto running = host.timers().find(e.number);
        if (running == host.timers().end()) {
            return {"", "a tick of a timer that is not running"};
        }
        // A tick is written as an advance to the timer's due time, and max keeps it from going
        // below zero: due at 1500 with the clock at 1200 gives 300, due at 1000 gives 0.
        const std::int64_t due = std::max(running->second.nextDue, host.now());
        return {stepLine(advanceStep(due - host.now())), ""};
    }
    case EventKind::Revertive:
        return {"", "a revertive the host does not owe"};
    case EventKind::Raw:
        break;
    }
    return {"", "a call that only an odd host makes"};
}

// Keeps the order of first sending and drops repeats and null texts, so a command sent twice for
// an event yields one check.
std::vector<std::string> commandsOf(const std::vector<CallRecord>& records) {
    std::vector<std::string> sent;
    for (const CallRecord& record : records) {
        const auto* c = record.as<capture::Command>();
        if (c != nullptr && !c->text.null &&
            std::find(sent.begin(), sent.end(), c->text.bytes) == sent.end()) {
            sent.push_back(c->text.bytes);
        }
    }
    return sent;
}

// The reply of the parent command among the records: a text, or null.
std::optional<std::optional<std::string>> parentReply(const std::vector<CallRecord>& records) {
    bool parent = false;
    for (const CallRecord& record : records) {
        if (record.as<capture::Parent>() != nullptr) {
            parent = true;
        } else if (const auto* r = record.as<capture::Return>(); r != nullptr && parent) {
            // Both branches have the type of the inner optional, so a result that is not a text
            // gives a filled outer optional around an empty inner one, which the caller writes as
            // a null reply. The outer one is empty only when no return follows a parent call.
            return r->result == capture::Result::Text ? std::optional<std::string>(r->text.bytes)
                                                      : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> scenarioStep(const StormEvent& event, const EmulatedHost& host,
                                        std::string* why) {
    ScenarioStep step = stepOf(event, host);
    if (!step.why.empty()) {
        if (why != nullptr) {
            *why = std::move(step.why);
        }
        return std::nullopt;
    }
    return std::move(step.line);
}

StormScenario writeStormScenario(const ScriptLibrary& a, const ScriptLibrary& b,
                                 const storm::StormHost& host, const std::string& panelDirectory,
                                 const std::vector<StormEvent>& events, const std::string& header) {
    StormScenario out;
    out.text = header + stepLine(logStep(LogMode::Brief)) + "\n";
    StormedBuild first(a, host, panelDirectory);
    StormedBuild second(b, host, panelDirectory);
    BuildPair pair(first, second, 0, 0,
                   [](BuildPair::Phase, int event) { return "event " + std::to_string(event); });
    std::vector<CallRecord> madeA;
    std::vector<CallRecord> madeB;
    pair.watch([&](const std::vector<CallRecord>& x, const std::vector<CallRecord>& y) {
        madeA = x;
        madeB = y;
    });
    pair.start();
    // Commands that name the panel directory hold the path of this machine; they go unchecked.
    const std::string directory = first.host().panelDirectoryText();
    bool directoryNoted = false;
    for (std::size_t i = 0; i < events.size() && pair.alive(); ++i) {
        const StormEvent& e = events[i];
        // The step must be taken before the delivery: the event itself can change whether the
        // panel is shown, the control enabled or the timer running, and the step would then be
        // judged against the wrong state.
        const ScenarioStep step = stepOf(e, first.host());
        storm::deliver(pair, e);
        if (!step.why.empty()) {
            ++out.leftOut;
            out.text += "# not in a scenario: " + storm::describe(e) + " (" + step.why + ")\n";
            continue;
        }
        out.text += step.line + "\n";
        const auto sentA = commandsOf(madeA);
        for (const std::string& text : sentA) {
            // The emptiness test matters because find with an empty text matches at position 0,
            // which would leave every command unchecked.
            if (!directory.empty() && text.find(directory) != std::string::npos) {
                if (!directoryNoted) {
                    directoryNoted = true;
                    out.text += "# commands that name the panel directory are not checked\n";
                }
                continue;
            }
            if (fitsOnALine(text)) {
                out.text += stepLine(sentStep(true, text)) + "\n";
            }
        }
        if (e.kind == EventKind::Parent) {
            if (const auto reply = parentReply(madeA)) {
                // A null reply is written as well; only a text with a line end goes without its
                // check.
                if (!*reply || fitsOnALine(**reply)) {
                    out.text += stepLine(replyStep(*reply)) + "\n";
                }
            }
        }
        // A command that only the first build sent is a matter for the sent checks above, so just
        // the reverse is added here: if the first sent CE and the second ET and CE, ET becomes a
        // check that it is not sent.
        if (pair.outcome().difference) {
            for (const std::string& text : commandsOf(madeB)) {
                if (std::find(sentA.begin(), sentA.end(), text) == sentA.end() &&
                    fitsOnALine(text)) {
                    out.text += stepLine(sentStep(false, text)) + "\n";
                }
            }
        }
    }
    // What the builds do while finishing adds nothing to the text, since steps and checks are
    // written only in the loop.
    pair.finish();
    return out;
}

namespace {

// One run of the scenario as panelhost makes it: the failed lines and host errors, and the
// first thing it said.
struct Run {
    bool passed = false;
    std::string said;
};

Run runScenario(const Scenario& scenario, const std::string& library, const Facility& facility,
                const std::string& panelDirectory) {
    std::ostringstream out;
    std::ostringstream err;
    TrafficPrinter printer(out, err);
    printer.setMode(LogMode::Off);
    Session session(facility, panelDirectory, 64);
    session.addObserver(&printer);
    Run run;
    const Outcome loaded = session.load(library);
    // A library that does not load counts as a failed run, with the load error as what it said.
    if (!loaded.ok) {
        run.said = loaded.error;
        return run;
    }
    RunOptions options;
    options.echo = false;
    options.quiet = true;
    ScenarioRunner runner(session, printer, out, err, options);
    const RunResult result = runner.run(scenario);
    // The destruction comes before the count, so a host error raised during it also fails the run.
    session.destroy();
    session.removeObserver(&printer);
    const ProblemCounts counts = session.problemCounts();
    run.passed = result.failures == 0 && counts.errors == 0;
    // The first failed line or host error, else the first thing said.
    std::istringstream said(err.str());
    for (std::string line; std::getline(said, line);) {
        const bool failure = line.find("expectation failed") != std::string::npos ||
                             line.find("error:") != std::string::npos;
        // The first line stands in until a failure line turns up: "note" and then "error: x"
        // leaves "error: x".
        if (failure || run.said.empty()) {
            run.said = line;
        }
        if (failure) {
            break;
        }
    }
    if (run.said.empty() && !run.passed) {
        run.said = std::to_string(counts.errors) + " host errors";
    }
    return run;
}

} // namespace

ScenarioVerdict runOnBoth(const std::string& text, const std::string& libraryA,
                          const std::string& libraryB, const Facility& facility,
                          const std::string& panelDirectory) {
    ScenarioVerdict verdict;
    std::vector<std::string> errors;
    const auto scenario = parseScenario(text, "the scenario", errors);
    if (!scenario) {
        verdict.text = "the scenario cannot be read: " + (errors.empty() ? "" : errors.front());
        return verdict;
    }
    const Run a = runScenario(*scenario, libraryA, facility, panelDirectory);
    const Run b = runScenario(*scenario, libraryB, facility, panelDirectory);
    // The text tells the builds apart only when both flags are true. failsOnB is also true when
    // the second library did not load.
    verdict.passesOnA = a.passed;
    verdict.failsOnB = !b.passed;
    verdict.text = "the scenario " + std::string(a.passed ? "passes on " : "fails on ") + libraryA +
                   (a.passed ? "" : " (" + a.said + ")") + " and " +
                   (b.passed ? "passes on " : "fails on ") + libraryB +
                   (b.passed ? "" : ": " + b.said);
    return verdict;
}

} // namespace panelhost
