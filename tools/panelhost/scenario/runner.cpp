#include "runner.h"

#include <algorithm>

#include "host_link/zarn_client_callback.h"
#include "panel_view.h"
#include "quote.h"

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
        if (panel.empty() ? p.shown : id == panel) {
            out << renderPanel(p, {fullLists});
        }
    }
}

ScenarioRunner::ScenarioRunner(Session& session, TrafficPrinter& printer, std::ostream& out,
                               std::ostream& err, RunOptions options)
    : session_(session), printer_(printer), out_(out), err_(err), options_(options) {
    session_.addObserver(this);
}

ScenarioRunner::~ScenarioRunner() {
    session_.removeObserver(this);
}

void ScenarioRunner::traffic(const CallRecord& record) {
    if (record.call() == capture::Call::Command) {
        sent_.push_back(trafficText(record));
    }
}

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

RunResult ScenarioRunner::run(const Scenario& scenario) {
    RunResult result;
    const ProblemCounts before = session_.problemCounts();
    for (const Step& s : scenario.steps) {
        const std::string where = printable(scenario.file) + ":" + std::to_string(s.line);
        printer_.setLocation(where);
        const bool expectation = !isAction(s.kind) && s.kind != StepKind::Show &&
                                 s.kind != StepKind::Say && s.kind != StepKind::Log;
        if (options_.echo && !expectation && s.kind != StepKind::Say) {
            out_ << where << "  " << printable(s.source, sourceShown) << "\n";
        }
        if (isAction(s.kind)) {
            sent_.clear();
            printer_.beginGroup();
        }
        std::string failure = step(s);
        if (isAction(s.kind)) {
            printer_.endGroup();
        }
        if (expectation && options_.echo) {
            out_ << where << "  " << printable(s.source, sourceShown)
                 << (failure.empty() ? "  ok" : "  FAILED") << "\n";
        }
        if (!failure.empty() && ++result.failures <= failuresShown) {
            err_ << where << ": " << (expectation ? "expectation failed: " : "")
                 << printable(failure, failureShown) << "\n";
        }
    }
    if (result.failures > failuresShown) {
        err_ << printable(scenario.file) << ": " << result.failures - failuresShown
             << " more failed lines not shown\n";
    }
    printer_.setLocation("");
    const ProblemCounts after = session_.problemCounts();
    result.errors = after.errors - before.errors;
    result.warnings = after.warnings - before.warnings;
    return result;
}

std::string ScenarioRunner::step(const Step& s) {
    std::string why;
    const EmulatedHost& host = session_.host();
    switch (s.kind) {
    case StepKind::Press: {
        Outcome o = session_.press(s.panel, s.control, s.text);
        return o.ok ? "" : o.error;
    }
    case StepKind::Parent: {
        ParentResult r = session_.parentCommand(s.text);
        if (!r.outcome.ok) {
            return r.outcome.error;
        }
        hadParent_ = true;
        lastReply_ = r.reply;
        if (options_.echo) {
            out_ << "          reply: " << (r.reply ? quote(*r.reply) : "none (null)") << "\n";
        }
        return "";
    }
    case StepKind::Set: {
        auto device = resolve(s.device, why);
        if (!device) {
            return why;
        }
        Outcome o = session_.setSlot(*device, s.slot, s.text);
        return o.ok ? "" : o.error;
    }
    case StepKind::Advance:
        session_.advanceClock(s.ms);
        return "";
    case StepKind::Show:
        if (!s.panel.empty() && !host.findPanel(s.panel)) {
            return "panel '" + s.panel + "' was never prepared";
        }
        showPanels(session_, out_, s.panel, s.fullLists || options_.fullLists);
        return "";
    case StepKind::Say:
        if (options_.echo) {
            out_ << "\n## " << printable(s.text, sourceShown) << "\n";
        }
        return "";
    case StepKind::Log:
        if (!options_.quiet) {
            printer_.setMode(s.log);
        }
        return "";
    case StepKind::ExpectSlot: {
        auto device = resolve(s.device, why);
        if (!device) {
            return why;
        }
        const Device* d = host.facility().findByNumber(*device);
        auto it = d->slots.find(s.slot);
        std::string got = it == d->slots.end() ? "" : it->second;
        return got == s.text ? ""
                             : mismatch("slot " + std::to_string(s.slot) + " of device " +
                                            std::to_string(*device),
                                        got, s.text);
    }
    case StepKind::ExpectControl: {
        const PanelState* panel = host.findPanel(s.panel);
        if (!panel) {
            return "panel '" + s.panel + "' was never prepared";
        }
        const ControlState* c = panel->find(s.control);
        if (!c) {
            return "no control '" + s.control + "' on panel '" + s.panel + "' (" + panel->file +
                   ")";
        }
        std::string got;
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
                   : mismatch(s.property + " of '" + s.control + "' on panel '" + s.panel + "'",
                              got, s.text);
    }
    case StepKind::ExpectSent:
    case StepKind::ExpectNotSent: {
        bool found = std::find(sent_.begin(), sent_.end(), s.text) != sent_.end();
        if (s.kind == StepKind::ExpectSent && !found) {
            std::string last = sent_.empty() ? "nothing was sent" : "last sent: " + sent_.back();
            return quote(s.text) + " was not sent by the last action (" +
                   std::to_string(sent_.size()) + " commands; " + last + ")";
        }
        if (s.kind == StepKind::ExpectNotSent && found) {
            return quote(s.text) + " was sent by the last action";
        }
        return "";
    }
    case StepKind::ExpectReply: {
        if (!hadParent_) {
            return "no parent command was sent before";
        }
        std::string got = lastReply_ ? quote(*lastReply_) : "none (null)";
        std::string want = s.hasText ? quote(s.text) : "none (null)";
        return got == want ? "" : "the reply is " + got + ", expected " + want;
    }
    case StepKind::ExpectShown:
    case StepKind::ExpectHidden: {
        const PanelState* panel = host.findPanel(s.panel);
        bool shown = panel && panel->shown;
        if (shown != (s.kind == StepKind::ExpectShown)) {
            return "panel '" + s.panel + "' is " +
                   (panel ? (shown ? "shown" : "not shown") : "not prepared");
        }
        return "";
    }
    case StepKind::ExpectTimer: {
        auto it = host.timers().find(s.timer);
        bool running = it != host.timers().end();
        if (running != s.running) {
            return "timer " + std::to_string(s.timer) + " is " + (running ? "running" : "stopped");
        }
        if (running && s.period != 0 && it->second.period != s.period) {
            return "timer " + std::to_string(s.timer) + " runs with the period " +
                   std::to_string(it->second.period) + ", expected " + std::to_string(s.period);
        }
        return "";
    }
    }
    return "";
}

} // namespace panelhost
