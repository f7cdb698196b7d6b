#include "emulated_host.h"

#include <algorithm>
#include <exception>

namespace panelhost {
namespace {

// One IP may not flood the queue without bound.
constexpr long long maxRevertivesPerPoll = 65536;

bool allDigits(const std::string& s) {
    return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string inQuotes(const std::string& s) {
    return "'" + s + "'";
}

std::filesystem::path absoluteDirectory(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return {};
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(directory, ec);
    return (ec ? directory : absolute).lexically_normal();
}

} // namespace

std::string panelDirectoryText(const std::filesystem::path& directory) {
    std::string text = absoluteDirectory(directory).generic_string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool PanelIdLess::operator()(const std::string& a, const std::string& b) const {
    if (allDigits(a) && allDigits(b)) {
        long long x = std::stoll(a), y = std::stoll(b);
        if (x != y) {
            return x < y;
        }
    }
    return a < b;
}

std::string ControlState::property(const std::string& name) const {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
}

ControlState* PanelState::find(const std::string& control) {
    for (auto& c : controls) {
        if (c.id == control) {
            return &c;
        }
    }
    return nullptr;
}

const ControlState* PanelState::find(const std::string& control) const {
    return const_cast<PanelState*>(this)->find(control);
}

EmulatedHost::EmulatedHost(Facility facility, std::filesystem::path panelDirectory,
                           TrafficLog& traffic)
    : facility_(std::move(facility)), panelDirectory_(absoluteDirectory(panelDirectory)),
      panelDirectoryText_(panelhost::panelDirectoryText(panelDirectory_)), traffic_(traffic) {}

// ---- calls and accounting ------------------------------------------------------------------

void EmulatedHost::beginScriptCall(const std::string& cause, std::uint64_t trafficSeq) {
    inCall_ = true;
    callCause_ = cause;
    callSeq_ = trafficSeq;
}

void EmulatedHost::endScriptCall() {
    for (const auto& missing : ledger_.closeCall()) {
        report(Severity::Error, missing, callCause_, callSeq_);
    }
    inCall_ = false;
}

void EmulatedHost::report(Severity severity, const std::string& message, const std::string& cause,
                          std::uint64_t trafficSeq) {
    if (deferring_) {
        deferred_.push_back({severity, message, cause, trafficSeq});
        return;
    }
    problems_.push_back({severity, message, cause, trafficSeq});
    for (auto* o : observers_) {
        o->problem(problems_.back());
    }
}

std::uint64_t EmulatedHost::logTraffic(Direction direction, int type, std::string text,
                                       bool hasReply, std::optional<std::string> reply) {
    const TrafficEntry& entry =
        traffic_.append({0, now_, direction, type, std::move(text), hasReply, std::move(reply)});
    for (auto* o : observers_) {
        o->traffic(entry);
    }
    return entry.seq;
}

void EmulatedHost::addObserver(StateObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void EmulatedHost::removeObserver(StateObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

char* EmulatedHost::callback(void* data, int type) {
    // Nothing may unwind into the script's frames.
    try {
        if (type == 0) {
            if (!data) {
                const auto seq =
                    logTraffic(Direction::ScriptToHost, 0, "(null command text)", true);
                report(Severity::Error, "a command with a null text", callCause_, seq);
                return nullptr;
            }
            std::string text(static_cast<const char*>(data));
            currentCommand_ = text;
            deferring_ = true;
            Answer a = answer(text);
            deferring_ = false;
            std::string word = text.substr(0, 2);
            ReplyRule rule = replyRule(word);
            char* reply = ledger_.issue(text, rule, a.reply);
            const auto seq =
                logTraffic(Direction::ScriptToHost, 0, text, rule != ReplyRule::NoReply,
                           reply ? std::optional<std::string>(reply) : std::nullopt);
            auto found = std::move(deferred_);
            deferred_.clear();
            for (auto& p : found) {
                report(p.severity, p.message, p.cause, seq);
            }
            if (!inCall_) {
                report(Severity::Error, "a command sent while the host had made no call", text,
                       seq);
            }
            if (tornDown_ && word != "AS") {
                report(Severity::Warning, "a command after \"AS\"", text, seq);
            }
            return reply;
        }
        if (type == 5) {
            auto h = ledger_.handBack(static_cast<const char*>(data));
            const auto seq = logTraffic(Direction::ScriptToHost, 5, h.description);
            if (h.violation) {
                report(Severity::Error, *h.violation, callCause_, seq);
            }
            return nullptr;
        }
        const auto seq = logTraffic(Direction::ScriptToHost, type, "(no such call)");
        report(Severity::Error,
               "the script called the host with type " + std::to_string(type) +
                   " (only 0 and 5 go from script to host)",
               callCause_, seq);
    } catch (const std::exception& e) {
        deferring_ = false;
        report(Severity::Error, std::string("the host failed on a call: ") + e.what(),
               currentCommand_);
    } catch (...) {
        deferring_ = false;
        report(Severity::Error, "the host failed on a call", currentCommand_);
    }
    return nullptr;
}

// ---- commands ------------------------------------------------------------------------------

EmulatedHost::Answer EmulatedHost::answer(const std::string& text) {
    std::string why;
    auto parsed = parseHostCommand(text, why);
    if (!parsed) {
        report(Severity::Error, "malformed command: " + why, text);
        return {};
    }
    const HostCommand& c = *parsed;
    const std::string& w = c.word;
    if (w == "PS" || w == "PI" || w == "PR") {
        return panelCommand(c, text);
    }
    if (w == "TP" || w == "TG" || w == "CE" || w == "CD" || w == "XI") {
        return controlCommand(c, text);
    }
    if (w == "SD" || w == "RN") {
        return deviceCommand(c, text);
    }
    if (w == "IR" || w == "IU" || w == "IP" || w == "IW") {
        return slotCommand(c, text);
    }
    if (w == "ET") {
        return timerCommand(c, text);
    }
    // AS: the script's tear-down is over.
    tornDown_ = true;
    return {};
}

std::optional<std::filesystem::path> EmulatedHost::layoutPath(const std::string& field,
                                                              std::string& why) const {
    namespace fs = std::filesystem;
    std::string rel = field;
    const std::string prefix = panelDirectoryText_ + "/";
    if (!panelDirectoryText_.empty() && field.compare(0, prefix.size(), prefix) == 0) {
        rel = field.substr(prefix.size());
        rel.erase(0, rel.find_first_not_of('/'));
    }
    fs::path r = fs::path(rel).lexically_normal();
    bool escapes = r.empty() || r.is_absolute() || r.has_root_name() || r.has_root_directory() ||
                   (!r.empty() && *r.begin() == "..");
    if (!escapes && !panelDirectory_.empty()) {
        std::error_code ec1, ec2;
        fs::path dir = fs::weakly_canonical(panelDirectory_, ec1);
        fs::path full = fs::weakly_canonical(panelDirectory_ / r, ec2);
        if (!ec1 && !ec2) {
            fs::path inside = full.lexically_relative(dir);
            escapes = inside.empty() || *inside.begin() == "..";
        }
    }
    if (escapes) {
        why = "the layout file '" + field + "' would lead outside the panel directory '" +
              panelDirectoryText_ + "'; refused";
        return std::nullopt;
    }
    return panelDirectory_ / r;
}

EmulatedHost::Answer EmulatedHost::panelCommand(const HostCommand& c, const std::string& text) {
    const std::string& id = c.texts[0];
    if (id.empty()) {
        report(Severity::Error, "an empty panel id", text);
        return {};
    }
    if (c.word == "PR") {
        PanelState* panel = findPanel(id);
        if (!panel) {
            report(Severity::Warning, "removal of panel '" + id + "', which was never prepared",
                   text);
            return {};
        }
        panel->shown = false;
        for (auto* o : observers_) {
            o->panelChanged(id);
        }
        return {"OK"};
    }

    std::string why;
    auto path = layoutPath(c.texts[1], why);
    if (!path) {
        report(Severity::Error, why, text);
        return {};
    }
    std::string file = path->lexically_relative(panelDirectory_).generic_string();
    PanelState* panel = findPanel(id);
    if (!panel || panel->file != file) {
        auto layout = loadLayout(*path, why);
        if (!layout) {
            report(Severity::Error, "panel '" + id + "' has no layout: " + why, text);
            return {};
        }
        PanelState fresh;
        fresh.id = id;
        fresh.file = file;
        fresh.title = layout->title;
        fresh.sheets = layout->sheets;
        for (const auto& lc : layout->controls) {
            ControlState cs;
            cs.id = lc.id;
            cs.kind = lc.kind;
            cs.section = lc.section;
            cs.label = lc.label;
            if (!lc.text.empty()) {
                cs.properties["text"] = lc.text;
            }
            fresh.controls.push_back(std::move(cs));
        }
        fresh.shown = panel && panel->shown;
        panel = &(panels_[id] = std::move(fresh));
    }
    if (c.word == "PS") {
        panel->shown = true;
    }
    for (auto* o : observers_) {
        o->panelChanged(id);
    }
    return {"OK"};
}

PanelState* EmulatedHost::findPanel(const std::string& id) {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : &it->second;
}

const PanelState* EmulatedHost::findPanel(const std::string& id) const {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : &it->second;
}

PanelState* EmulatedHost::panelFor(const std::string& id, const std::string& text) {
    PanelState* panel = findPanel(id);
    if (!panel) {
        report(Severity::Warning, "panel '" + id + "' was never prepared", text);
    }
    return panel;
}

ControlState* EmulatedHost::controlFor(const std::string& panelId, const std::string& control,
                                       const std::string& text) {
    PanelState* panel = panelFor(panelId, text);
    if (!panel) {
        return nullptr;
    }
    ControlState* c = panel->find(control);
    if (!c) {
        report(Severity::Warning,
               "no control '" + control + "' on panel '" + panelId + "' (" + panel->file + ")",
               text);
    }
    return c;
}

void EmulatedHost::selectEntry(const std::string& panel, const std::string& control, int index) {
    PanelState* p = findPanel(panel);
    ControlState* c = p ? p->find(control) : nullptr;
    if (!c || index < -1 || index >= static_cast<int>(c->entries.size())) {
        return;
    }
    c->selected = index;
    for (auto* o : observers_) {
        o->controlChanged(panel, control);
    }
}

EmulatedHost::Answer EmulatedHost::controlCommand(const HostCommand& c, const std::string& text) {
    if (c.word == "XI") {
        PanelState* panel = panelFor(c.texts[0], text);
        if (!panel) {
            return {};
        }
        std::string ids;
        for (const auto& control : panel->controls) {
            if (control.id.compare(0, c.texts[1].size(), c.texts[1]) == 0) {
                ids += (ids.empty() ? "" : ",") + control.id;
            }
        }
        if (ids.empty()) {
            return {};
        }
        return {ids};
    }

    // TP 'text' 'panel' 'control'; TG, CE, CD 'panel' 'control' ...
    const bool tp = c.word == "TP";
    const std::string& panelId = tp ? c.texts[1] : c.texts[0];
    const std::string& controlId = tp ? c.texts[2] : c.texts[1];
    ControlState* control = controlFor(panelId, controlId, text);
    if (!control) {
        return {};
    }

    if (c.word == "TG") {
        const std::string& property = c.texts[2];
        auto value = [&](const std::string& p) -> std::string {
            if (p == "enabled") {
                return control->enabled ? "1" : "0";
            }
            if (p == "selected") {
                return control->selected >= 0 ? control->entries[control->selected] : "";
            }
            return control->property(p);
        };
        if (property == "all") {
            std::string all = "enabled=" + value("enabled");
            for (const auto& [k, v] : control->properties) {
                all += "\n" + k + "=" + v;
            }
            return {all};
        }
        return {property + "=" + value(property)};
    }

    if (c.word == "CE" || c.word == "CD") {
        control->enabled = c.word == "CE";
    } else {
        const std::string& t = c.texts[0];
        auto eq = t.find('=');
        if (t == "clear") {
            control->entries.clear();
            control->selected = -1;
        } else if (eq == std::string::npos) {
            report(Severity::Warning, "unknown bare text " + inQuotes(t) + " for a control", text);
            return {};
        } else {
            std::string property = t.substr(0, eq), value = t.substr(eq + 1);
            if (property == "add") {
                if (control->kind != ControlKind::List) {
                    report(Severity::Warning,
                           "an entry added to '" + control->id + "', which is no list", text);
                }
                control->entries.push_back(value);
            } else if (property == "selected") {
                if (value == "none") {
                    control->selected = -1;
                } else {
                    auto it = std::find(control->entries.begin(), control->entries.end(), value);
                    if (it == control->entries.end()) {
                        report(Severity::Warning,
                               "no entry " + inQuotes(value) + " to select in '" + control->id +
                                   "'",
                               text);
                        return {};
                    }
                    control->selected = static_cast<int>(it - control->entries.begin());
                }
            } else if (property.empty()) {
                report(Severity::Warning, "a property with an empty name", text);
                return {};
            } else {
                control->properties[property] = value;
            }
        }
    }
    for (auto* o : observers_) {
        o->controlChanged(panelId, controlId);
    }
    return {};
}

EmulatedHost::Answer EmulatedHost::deviceCommand(const HostCommand& c, const std::string& text) {
    if (c.word == "SD") {
        const Device* d = facility_.findByName(c.texts[0]);
        if (!d) {
            report(Severity::Warning, "no device named " + inQuotes(c.texts[0]), text);
            return {};
        }
        return {std::to_string(d->number) + " 0"};
    }
    const Device* d = facility_.findByNumber(static_cast<int>(c.numbers[0]));
    const std::string* name =
        d ? d->name_of(static_cast<int>(c.numbers[1]), static_cast<int>(c.numbers[2])) : nullptr;
    if (!name) {
        return {};
    }
    return {*name};
}

bool EmulatedHost::registered(int device, int slot) const {
    for (const auto& r : registrations_) {
        if (r.device == device && slot >= r.first && slot <= r.last) {
            return true;
        }
    }
    return false;
}

void EmulatedHost::queueRevertive(int device, int slot) {
    const Device* d = facility_.findByNumber(device);
    std::string value;
    if (d) {
        auto it = d->slots.find(slot);
        if (it != d->slots.end()) {
            value = it->second;
        }
    }
    queue_.push_back({device, slot, value});
}

bool EmulatedHost::storeSlot(int device, int slot, const std::string& text) {
    Device* d = facility_.findByNumber(device);
    if (!d) {
        return false;
    }
    d->slots[slot] = text;
    for (auto* o : observers_) {
        o->slotChanged(device, slot);
    }
    if (registered(device, slot)) {
        queueRevertive(device, slot);
    }
    return true;
}

void EmulatedHost::dropRegistrations(int device) {
    registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                        [&](const Registration& r) { return r.device == device; }),
                         registrations_.end());
}

EmulatedHost::Answer EmulatedHost::slotCommand(const HostCommand& c, const std::string& text) {
    const int device = static_cast<int>(c.numbers[0]);
    const bool known = facility_.findByNumber(device) != nullptr;
    if (c.word == "IU") {
        dropRegistrations(device);
        return {};
    }
    if (!known) {
        report(Severity::Warning, "no device number " + std::to_string(device), text);
    }
    if (c.word == "IW") {
        if (known) {
            storeSlot(device, static_cast<int>(c.numbers[1]), c.texts[0]);
        }
        return {};
    }
    const int first = static_cast<int>(c.numbers[1]), last = static_cast<int>(c.numbers[2]);
    if (first > last) {
        report(Severity::Warning,
               "an empty slot range " + std::to_string(first) + " to " + std::to_string(last),
               text);
        return {};
    }
    if (c.word == "IR") {
        if (c.texts.empty()) {
            // Without ADD a registration replaces the device's earlier ones.
            dropRegistrations(device);
        }
        registrations_.push_back({device, first, last});
        return {};
    }
    // IP: one revertive per registered slot of the range, in slot order.
    std::vector<std::pair<long long, long long>> spans;
    for (const auto& r : registrations_) {
        if (r.device == device && r.last >= first && r.first <= last) {
            spans.emplace_back(std::max(r.first, first), std::min(r.last, last));
        }
    }
    std::sort(spans.begin(), spans.end());
    long long queued = 0, next = first;
    for (const auto& [from, to] : spans) {
        for (long long slot = std::max(from, next); slot <= to; ++slot) {
            if (++queued > maxRevertivesPerPoll) {
                report(Severity::Error,
                       "a poll of more than " + std::to_string(maxRevertivesPerPoll) +
                           " registered slots; the rest is dropped",
                       text);
                return {};
            }
            queueRevertive(device, static_cast<int>(slot));
        }
        next = std::max(next, to + 1);
    }
    return {};
}

EmulatedHost::Answer EmulatedHost::timerCommand(const HostCommand& c, const std::string& text) {
    const int id = static_cast<int>(c.numbers[0]);
    const long long period = c.numbers.size() > 1 ? c.numbers[1] : 0;
    if (period < 0) {
        report(Severity::Error, "a negative timer period", text);
        return {};
    }
    if (period == 0) {
        timers_.erase(id);
    } else {
        timers_[id] = {id, static_cast<int>(period), now_ + period, ++timerOrder_};
    }
    for (auto* o : observers_) {
        o->timersChanged();
    }
    return {};
}

std::optional<int> EmulatedHost::dueTimer(std::int64_t until) const {
    const TimerState* best = nullptr;
    for (const auto& [id, t] : timers_) {
        if (t.nextDue <= until && (!best || t.nextDue < best->nextDue ||
                                   (t.nextDue == best->nextDue && t.order < best->order))) {
            best = &t;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->id;
}

void EmulatedHost::fireTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    now_ = std::max(now_, it->second.nextDue);
    it->second.nextDue = now_ + it->second.period;
    it->second.order = ++timerOrder_;
}

} // namespace panelhost
