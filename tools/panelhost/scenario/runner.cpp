/*
 * Carries out scenario steps one after another against a session and reports each failure by file
 * and line. Every step goes through a table that maps its kind to a member function, which returns
 * an empty text on success or the reason it failed. While an action runs, the session hands its
 * traffic back to the runner as an observer, and the commands kept from it are what later checks
 * of sent commands search. Other checks read the host's state or the last parent reply. A failed
 * step does not end the run. Host errors and warnings are reported as the difference between
 * counts taken before and after it.
 */
#include "runner.h"

#include <algorithm>

#include "host_link/zarn_client_callback.h"
#include "panel_view.h"
#include "quote.h"
#include "step_table.h"

namespace panelhost {
namespace {

// Failed lines reported one by one; past them the rest are counted.
constexpr int failuresShown = 20;
// Echoed scenario lines and failures are cut to these.
constexpr std::size_t sourceShown = 200;
constexpr std::size_t failureShown = 400;

std::string mismatch(const std::string& what, const std::string& got, const std::string& expected) {
    return what + " is " + quote(got) + ", expected " + quote(expected);
}

} // namespace

void showPanels(const Session& session, std::ostream& out, const std::string& panel,
                bool fullLists) {
    for (const auto& [id, p] : session.host().panels()) {
        // Without a name only the shown panels are printed; a named panel is printed even when
        // hidden, and an unknown name prints nothing.
        if (panel.empty() ? p.shown : id == panel) {
            out << renderPanel(p, {fullLists});
        }
    }
}

ScenarioRunner::ScenarioRunner(Session& session, TrafficPrinter& printer, std::ostream& out,
                               std::ostream& err, RunOptions options)
    : session_(session), printer_(printer), out_(out), err_(err), options_(options) {
    // The session holds a pointer to this runner from here until the destructor takes it back, so
    // the session must outlive the runner.
    session_.addObserver(this);
}

ScenarioRunner::~ScenarioRunner() {
    session_.removeObserver(this);
}

void ScenarioRunner::traffic(const CallRecord& record) {
    const auto* command = record.as<capture::Command>();
    if (command == nullptr || !options_.keepSent) {
        return;
    }
    // The texts of the last action's commands reuse the storage of the action before.
    if (sentCount_ == sent_.size()) {
        sent_.emplace_back();
    }
    if (command->text.null) {
        // A null text has no bytes to keep, so the record's printed form takes its place and the
        // command still counts as sent.
        sent_[sentCount_++] = trafficText(record);
    } else {
        sent_[sentCount_++].assign(command->text.bytes);
    }
}

// A name takes precedence, and the number is used only when the name is empty. Either way the
// device's number is returned, and why is written only on failure.
std::optional<int> ScenarioRunner::resolve(const DeviceRef& device, std::string& why) const {
    const Facility& f = session_.host().facility();
    const Device* d =
        device.name.empty() ? f.findByNumber(device.number) : f.findByName(device.name);
    if (!d) {
        why = device.name.empty() ? "no device number " + std::to_string(device.number)
                                  : "no device named " + quote(device.name);
        return std::nullopt;
    }
    return d->number;
}

// How a kind of step runs: whether it is a check of what came (echoed after it ran, with ok or
// FAILED), whether its line is echoed at all, and what carries it out.
struct ScenarioRunner::StepRule {
    StepKind kind;
    bool expectation;
    bool echoed;
    std::string (ScenarioRunner::*carryOut)(const Step&);
};

// Rows are matched by kind, so their order does not matter to the search. The fallback after it
// does index by Say's enum value, so the say row has to stay at that position in the table.
const ScenarioRunner::StepRule& ScenarioRunner::ruleOf(StepKind kind) {
    static const StepRule rules[] = {
        {StepKind::Press, false, true, &ScenarioRunner::press},
        {StepKind::Parent, false, true, &ScenarioRunner::parent},
        {StepKind::Set, false, true, &ScenarioRunner::set},
        {StepKind::Advance, false, true, &ScenarioRunner::advance},
        {StepKind::Show, false, true, &ScenarioRunner::show},
        // A say line prints its own text, as a heading.
        {StepKind::Say, false, false, &ScenarioRunner::say},
        {StepKind::Log, false, true, &ScenarioRunner::log},
        {StepKind::Facility, false, false, &ScenarioRunner::facility},
        {StepKind::ExpectSlot, true, true, &ScenarioRunner::expectSlot},
        {StepKind::ExpectControl, true, true, &ScenarioRunner::expectControl},
        {StepKind::ExpectSent, true, true, &ScenarioRunner::expectSent},
        {StepKind::ExpectNotSent, true, true, &ScenarioRunner::expectSent},
        {StepKind::ExpectReply, true, true, &ScenarioRunner::expectReply},
        {StepKind::ExpectShown, true, true, &ScenarioRunner::expectShown},
        {StepKind::ExpectHidden, true, true, &ScenarioRunner::expectShown},
        {StepKind::ExpectTimer, true, true, &ScenarioRunner::expectTimer},
    };
    for (const StepRule& rule : rules) {
        if (rule.kind == kind) {
            return rule;
        }
    }
    return rules[static_cast<std::size_t>(StepKind::Say)];
}

void ScenarioRunner::runStep(const Step& s, const std::string& file, RunResult& result) {
    printer_.setLine(static_cast<std::size_t>(s.line));
    const StepRule& rule = ruleOf(s.kind);
    // An action's line is echoed before it runs, so that whatever it prints comes below its line.
    // An expectation waits until its verdict is known and is echoed once, with ok or FAILED.
    if (options_.echo && rule.echoed && !rule.expectation) {
        out_ << file << ":" << s.line << "  " << printable(s.source, sourceShown) << "\n";
    }
    // Only an action empties the list of sent commands, so several expect lines in a row all check
    // the same action.
    if (isAction(s.kind)) {
        sentCount_ = 0;
        printer_.beginGroup();
    }
    // Failures come back as text, so the group opened above is closed for a failed action too.
    const std::string failure = (this->*rule.carryOut)(s);
    if (isAction(s.kind)) {
        printer_.endGroup();
    }
    if (rule.expectation && options_.echo) {
        out_ << file << ":" << s.line << "  " << printable(s.source, sourceShown)
             << (failure.empty() ? "  ok" : "  FAILED") << "\n";
    }
    // An action that could not be carried out counts as a failure just like a missed expectation;
    // only the latter gets the prefix.
    if (!failure.empty()) {
        fail(file + ":" + std::to_string(s.line) + ": " +
                 (rule.expectation ? "expectation failed: " : "") +
                 printable(failure, failureShown),
             result);
    }
}

void ScenarioRunner::fail(const std::string& line, RunResult& result) {
    // The count goes up before the comparison, so the 20th failure is still printed and the 21st
    // is only counted; finish() then reports 1 more.
    if (++result.failures <= failuresShown) {
        err_ << line << "\n";
    }
}

RunResult ScenarioRunner::finish(const std::string& file, RunResult result,
                                 const ProblemCounts& before) {
    if (result.failures > failuresShown) {
        err_ << file << ": " << result.failures - failuresShown << " more failed lines not shown\n";
    }
    printer_.setLocation({});
    // The session may have had problems before this run, so only the growth is reported: 3 errors
    // before and 5 after give 2.
    const ProblemCounts after = session_.problemCounts();
    result.errors = after.errors - before.errors;
    result.warnings = after.warnings - before.warnings;
    return result;
}

RunResult ScenarioRunner::run(const Scenario& scenario) {
    RunResult result;
    const ProblemCounts before = session_.problemCounts();
    const std::string file = printable(scenario.file);
    // With all steps at hand, the caller's keepSent is replaced by what the scenario needs. If no
    // step checks sent commands, takesTraffic() answers false and none are kept.
    options_.keepSent = std::any_of(scenario.steps.begin(), scenario.steps.end(),
                                    [](const Step& s) { return checksSent(s.kind); });
    printer_.setLocation(file);
    const bool beforeEach = static_cast<bool>(options_.beforeStep);
    for (const Step& s : scenario.steps) {
        // The step is refused before it runs, so it is not included in result.steps.
        if (beforeEach && !options_.beforeStep(s)) {
            result.stopped = true;
            break;
        }
        runStep(s, file, result);
        ++result.steps;
    }
    return finish(file, result, before);
}

// Steps are not known ahead here, so keepSent stays as it is set in the options. One Step object
// is reused for every line, which means nothing may hold on to it past its turn.
RunResult ScenarioRunner::run(ScenarioReader& reader) {
    RunResult result;
    const ProblemCounts before = session_.problemCounts();
    const std::string file = printable(reader.file());
    printer_.setLocation(file);
    Step step;
    std::string error;
    const bool beforeEach = static_cast<bool>(options_.beforeStep);
    // The source is shown only by the echo and the front end that shows each step.
    const bool withSource = options_.echo || beforeEach;
    for (;;) {
        const auto next = reader.next(step, error, withSource);
        if (next == ScenarioReader::Next::Step) {
            if (beforeEach && !options_.beforeStep(step)) {
                result.stopped = true;
                break;
            }
            runStep(step, file, result);
            // Failed steps are counted as well: this is the number run, not the number passed. A
            // line that cannot be read adds a failure but no step.
            ++result.steps;
        } else if (next == ScenarioReader::Next::Bad) {
            // The file was checked before the run: it changed since.
            fail(error + " (the file changed after it was checked)", result);
        } else {
            // Both the end of the file and a failed read leave the loop, but a failed read first
            // counts as a failure, so that passed() cannot be true for a run cut short.
            if (next == ScenarioReader::Next::Failed) {
                fail(error, result);
            }
            break;
        }
    }
    return finish(file, result, before);
}

std::string ScenarioRunner::press(const Step& s) {
    Outcome o = session_.press(s.panel, s.control, s.text);
    return o.ok ? "" : o.error;
}

std::string ScenarioRunner::parent(const Step& s) {
    ParentResult r = session_.parentCommand(s.text);
    if (!r.outcome.ok) {
        return r.outcome.error;
    }
    // Set only once the command went through: after a failed parent step, expect reply still sees
    // the reply of the last one that worked. The flag is needed because an empty lastReply_ also
    // stands for a null reply.
    hadParent_ = true;
    lastReply_ = r.reply;
    if (options_.echo) {
        out_ << "          reply: " << (r.reply ? quote(*r.reply) : "none (null)") << "\n";
    }
    return "";
}

std::string ScenarioRunner::set(const Step& s) {
    std::string why;
    auto device = resolve(s.device, why);
    // The device is resolved first because setSlot takes a number, while the step may name the
    // device.
    if (!device) {
        return why;
    }
    Outcome o = session_.setSlot(*device, s.slot, s.text);
    return o.ok ? "" : o.error;
}

std::string ScenarioRunner::advance(const Step& s) {
    if (options_.advance) {
        options_.advance(s.ms);
    } else {
        session_.advanceClock(s.ms);
    }
    return "";
}

std::string ScenarioRunner::show(const Step& s) {
    // Checked here because showPanels would print nothing for an unknown panel, and the step would
    // seem to succeed.
    if (!s.panel.empty() && !session_.host().findPanel(s.panel)) {
        return "panel '" + s.panel + "' was never prepared";
    }
    showPanels(session_, out_, s.panel, s.fullLists || options_.fullLists);
    return "";
}

// The facility a scenario is made for is looked at before the panel is loaded (the run is
// told of it there); the run itself has nothing to do.
std::string ScenarioRunner::facility(const Step&) {
    return {};
}

std::string ScenarioRunner::say(const Step& s) {
    if (options_.echo) {
        out_ << "\n## " << printable(s.text, sourceShown) << "\n";
    }
    return "";
}

std::string ScenarioRunner::log(const Step& s) {
    // Under the quiet option a log line does nothing and still succeeds, so a scenario cannot turn
    // the traffic back on.
    if (!options_.quiet) {
        printer_.setMode(s.log);
    }
    return "";
}

std::string ScenarioRunner::expectSlot(const Step& s) {
    std::string why;
    auto device = resolve(s.device, why);
    if (!device) {
        return why;
    }
    // The number came from a device of this same facility, so the look-up finds it and the pointer
    // needs no check.
    const Device* d = session_.host().facility().findByNumber(*device);
    auto it = d->slots.find(s.slot);
    // A slot that was never set reads as an empty text, so expecting an empty text passes for it.
    std::string got = it == d->slots.end() ? "" : it->second;
    return got == s.text ? ""
                         : mismatch("slot " + std::to_string(s.slot) + " of device " +
                                        std::to_string(*device),
                                    got, s.text);
}

std::string ScenarioRunner::expectControl(const Step& s) {
    const PanelState* panel = session_.host().findPanel(s.panel);
    if (!panel) {
        return "panel '" + s.panel + "' was never prepared";
    }
    const ControlState* c = panel->find(s.control);
    if (!c) {
        return "no control '" + s.control + "' on panel '" + s.panel + "' (" + panel->file + ")";
    }
    std::string got;
    // Three properties are worked out here and any other name goes to the control's own
    // property(). All are compared as text: with three entries "entries" gives "3", and a selected
    // index of 1 gives the text of the second entry.
    if (s.property == "enabled") {
        got = c->enabled ? "yes" : "no";
    } else if (s.property == "selected") {
        got = c->selected >= 0 ? c->entries[static_cast<std::size_t>(c->selected)] : "none";
    } else if (s.property == "entries") {
        got = std::to_string(c->entries.size());
    } else {
        got = c->property(s.property);
    }
    return got == s.text
               ? ""
               : mismatch(s.property + " of '" + s.control + "' on panel '" + s.panel + "'", got,
                          s.text);
}

std::string ScenarioRunner::expectSent(const Step& s) {
    // Only the first sentCount_ texts belong to the last action. After one that sent five commands
    // and one that sent two, the vector still holds five, and searching all of it would find three
    // stale ones.
    const auto sent = sent_.begin() + static_cast<std::ptrdiff_t>(sentCount_);
    // The whole text must match exactly; part of a command is not enough.
    bool found = std::find(sent_.begin(), sent, s.text) != sent;
    if (s.kind == StepKind::ExpectSent && !found) {
        std::string last =
            sentCount_ == 0 ? "nothing was sent" : "last sent: " + sent_[sentCount_ - 1];
        return quote(s.text) + " was not sent by the last action (" + std::to_string(sentCount_) +
               " commands; " + last + ")";
    }
    if (s.kind == StepKind::ExpectNotSent && found) {
        return quote(s.text) + " was sent by the last action";
    }
    return "";
}

std::string ScenarioRunner::expectReply(const Step& s) {
    if (!hadParent_) {
        return "no parent command was sent before";
    }
    // Both sides are compared in their printed form, where a null reply has words of its own. A
    // step without a text therefore expects null, which is not the same as expecting an empty
    // reply.
    std::string got = lastReply_ ? quote(*lastReply_) : "none (null)";
    std::string want = s.hasText ? quote(s.text) : "none (null)";
    return got == want ? "" : "the reply is " + got + ", expected " + want;
}

std::string ScenarioRunner::expectShown(const Step& s) {
    const PanelState* panel = session_.host().findPanel(s.panel);
    // A panel that was never prepared counts as not shown, so expecting it hidden passes; the
    // failure text for expecting it shown says which of the two it is.
    bool shown = panel && panel->shown;
    if (shown != (s.kind == StepKind::ExpectShown)) {
        return "panel '" + s.panel + "' is " +
               (panel ? (shown ? "shown" : "not shown") : "not prepared");
    }
    return "";
}

std::string ScenarioRunner::expectTimer(const Step& s) {
    const auto& timers = session_.host().timers();
    auto it = timers.find(s.timer);
    // The host's timer map is the only evidence: a timer found in it is running, and one that is
    // absent is stopped.
    bool running = it != timers.end();
    if (running != s.running) {
        return "timer " + std::to_string(s.timer) + " is " + (running ? "running" : "stopped");
    }
    // A period of 0 in the step means that any period will do. With 500 in the step, a timer
    // running at 1000 fails; a timer expected to be stopped never gets this far with a period to
    // compare.
    if (running && s.period != 0 && it->second.period != s.period) {
        return "timer " + std::to_string(s.timer) + " runs with the period " +
               std::to_string(it->second.period) + ", expected " + std::to_string(s.period);
    }
    return "";
}

} // namespace panelhost
