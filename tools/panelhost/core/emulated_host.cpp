#include "emulated_host.h"

#include <algorithm>
#include <exception>

#include "call_words.h"
#include "capture_recorder.h"
#include "quote.h"
#include "running_side.h"

namespace panelhost {
namespace {

// One IP may not flood the queue without bound.
constexpr long long maxRevertivesPerPoll = 65536;

// Problems quote what the script sent; a long text is cut.
constexpr std::size_t quotedLimit = 120;
constexpr std::size_t problemsKept = 10000;
constexpr std::size_t layoutFilesKept = 1000;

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

std::string panelDirectoryWarning(const EmulatedHost& host) {
    const auto& files = host.layoutFiles();
    std::string names;
    std::size_t listed = 0;
    for (const auto& [file, found] : files) {
        if (found) {
            return {};
        }
        if (listed++ < 4) {
            names += (names.empty() ? "" : ", ") + printable(file, 60);
        }
    }
    if (files.empty()) {
        return {};
    }
    if (listed > 4) {
        names += ", ...";
    }
    const std::string dir = host.panelDirectoryText();
    return "the panel directory " + (dir.empty() ? std::string("(none)") : quote(dir)) +
           " holds none of the " + std::to_string(files.size()) +
           " layout files the library names (" + names +
           "): its panels have no controls. Is the panel directory the right one?";
}

std::string hostCallText(const void* data, int type) {
    if (type == zarn_type::command) {
        return data ? quote(static_cast<const char*>(data), quotedLimit)
                    : "a command with a null text";
    }
    return type == zarn_type::handBack ? "a hand-back (type 5)"
                                       : "a call with type " + std::to_string(type);
}

bool PanelIdLess::operator()(const std::string& a, const std::string& b) const {
    auto x = parsePlainDecimal(a), y = parsePlainDecimal(b);
    if (x && y && *x != *y) {
        return *x < *y;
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
      panelDirectoryText_(panelhost::panelDirectoryText(panelDirectory_)), traffic_(traffic) {
    recorder_.setClock(
        [](const void* host) {
            return static_cast<const EmulatedHost*>(host)->now() * std::int64_t{1000};
        },
        this);
    recorder_.setSink(this);
}

// ---- calls and accounting ------------------------------------------------------------------

void EmulatedHost::record(const CallRecord& record) {
    // A call's return is part of the call: the log shows the call, a capture both.
    if (record.call() == capture::Call::Return) {
        return;
    }
    const CallRecord& kept = traffic_.append(record);
    for (auto* o : observers_) {
        o->traffic(kept);
    }
}

void EmulatedHost::beginScriptCall(const ScriptCallInfo& call) {
    switch (call.kind) {
    case CallKind::Export:
        recorder_.beginLoad(call.panelDirectory, call.hostGiven);
        break;
    case CallKind::Event:
        recorder_.beginCall(call.data, call.type);
        break;
    case CallKind::Destruction:
        // On Windows the object goes through slot 0 with bit 0 set, as Visual C++'s delete does.
        recorder_.beginDestroy(ZARN_EXPLICIT_DELETING_DESTRUCTOR != 0, 1u);
        break;
    }
    if (depth_++ > 0) {
        return; // a nested scope belongs to the running call
    }
    call_ = call;
    callSeq_ = recorder_.lastSeq();
    callRecord_ = traffic_.entries().back();
    callsInCall_ = 0;
    asInCall_ = false;
}

void EmulatedHost::endScriptCall(const ScriptCallInfo& call, const void* result) {
    switch (call.kind) {
    case CallKind::Export:
        recorder_.endLoad(result != nullptr);
        break;
    case CallKind::Event:
        recorder_.endCall(call.type, static_cast<const char*>(result));
        break;
    case CallKind::Destruction:
        recorder_.endDestroy();
        break;
    }
    if (depth_ == 0 || --depth_ > 0) {
        return;
    }
    const std::string cause = callCause();
    for (const auto& missing : ledger_.closeCall()) {
        report(Rule::HandBacks, missing, cause, callSeq_);
    }
    if (call_.kind == CallKind::Destruction && !asInCall_ && !tornDown_) {
        report(Rule::Teardown, "the destruction sent no \"AS\"", cause, callSeq_);
    }
    if (call_.kind == CallKind::Event && callsInCall_ > 0 && call_.type == zarn_type::handBack &&
        call_.data != nullptr) {
        report(Rule::HandBackCalls,
               "the hand-back of the script's own reply made it call the host " +
                   std::to_string(callsInCall_) + " times (last command " +
                   quote(lastCommand_, quotedLimit) + ")",
               cause, callSeq_);
    }
    if (call_.kind == CallKind::Event && callsInCall_ > 0 &&
        mustSendNothing(call_.type, call_.data)) {
        report(silentCallRule(call_.type, call_.data),
               "the call made the script call the host " + std::to_string(callsInCall_) +
                   " times (last command " + quote(lastCommand_, quotedLimit) +
                   "); it must send nothing",
               cause, callSeq_);
    }
}

std::string EmulatedHost::cause() const {
    return depth_ > 0 ? callCause() : std::string();
}

std::string EmulatedHost::callCause() const {
    // The event's words come from its record: the data it carried was read as the call began.
    return call_.kind == CallKind::Event ? trafficText(callRecord_) : panelhost::callCause(call_);
}

void EmulatedHost::breach(Rule rule, const std::string& message) {
    report(rule, message, cause(), callSeq_);
}

void EmulatedHost::report(Rule rule, const std::string& message, const std::string& cause,
                          std::uint64_t trafficSeq) {
    Problem problem{rule, ruleSeverity(rule), message, cause, trafficSeq};
    if (deferring_) {
        deferred_.push_back(std::move(problem));
        return;
    }
    (problem.severity == Severity::Error ? counts_.errors : counts_.warnings)++;
    problems_.push_back(std::move(problem));
    while (problems_.size() > problemsKept) {
        problems_.pop_front();
    }
    for (auto* o : observers_) {
        o->problem(problems_.back());
    }
}

void EmulatedHost::addObserver(StateObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void EmulatedHost::removeObserver(StateObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Whatever the script calls with, the host judges when and after what it came.
void EmulatedHost::judgeCall(const void* data, int type) {
    ++callsInCall_;
    if (depth_ == 0) {
        breach(Rule::Threads, hostCallText(data, type) +
                                  " came while no call into the script was running (not inside "
                                  "an event, the construction or the destruction)");
    }
    if (tornDown_) {
        breach(Rule::Teardown, hostCallText(data, type) + " came after \"AS\"");
    }
}

char* EmulatedHost::callback(void* data, int type) {
    RunningSide side(Side::Host);
    // Nothing may unwind into the script's frames.
    try {
        if (type == zarn_type::command) {
            return receiveCommand(static_cast<const char*>(data));
        }
        if (type == zarn_type::handBack) {
            receiveHandBack(static_cast<const char*>(data));
            return nullptr;
        }
        judgeCall(data, type);
        recorder_.otherCall(type, data, nullptr, recorder_.now());
        report(Rule::Commands,
               "the script called the host with type " + std::to_string(type) +
                   "; the host takes 0 and 5 only",
               cause(), recorder_.lastSeq());
    } catch (const std::exception& e) {
        deferring_ = false;
        report(Rule::HostFailure, std::string("the host failed on a call: ") + e.what(),
               lastCommand_);
    } catch (...) {
        deferring_ = false;
        report(Rule::HostFailure, "the host failed on a call", lastCommand_);
    }
    return nullptr;
}

char* EmulatedHost::receiveCommand(const char* data) {
    const std::int64_t start = recorder_.now();
    if (!data) {
        judgeCall(data, zarn_type::command);
        recorder_.command(nullptr, nullptr, start);
        report(Rule::Commands, "a command (type 0) with a null text", cause(),
               recorder_.lastSeq());
        return nullptr;
    }
    std::string text(data);
    ++commands_;
    lastCommand_ = text;
    deferring_ = true;
    judgeCall(data, zarn_type::command);
    if (text.size() > largeTextBytes) {
        breach(Rule::LargeText,
               "a command text of " + std::to_string(text.size()) + " bytes, over 64 KiB");
    }
    for (const auto& missing : ledger_.nextCommand()) {
        breach(Rule::HandBacks, missing);
    }
    Answer a;
    std::string why;
    const auto parsed = parseHostCommand(text, why);
    const ReplyRule rule = replyRuleOfText(text);
    if (!parsed) {
        report(Rule::Commands, "malformed command: " + why, text);
    } else {
        if (parsed->word() == Word::AS) {
            asInCall_ = true;
            if (depth_ > 0 && call_.kind != CallKind::Destruction) {
                breach(Rule::Teardown, "\"AS\" was sent outside the destruction");
            }
        }
        a = answer(*parsed, text);
        for (auto* o : observers_) {
            o->command(*parsed);
        }
    }
    if (answers_ != nullptr) {
        a.reply = answers_->answer(text, rule, std::move(a.reply));
    }
    if (parsed && parsed->word() == Word::SD) {
        // The number the script is to use: the reply's first field, or 0 without a reply.
        if (a.reply) {
            namedDevices_.insert(static_cast<int>(
                parsePlainDecimal(a.reply->substr(0, a.reply->find(' '))).value_or(0)));
        } else {
            lookupFailed_ = true;
        }
    }
    deferring_ = false;
    char* reply = ledger_.issue(text, rule, a.reply);
    recorder_.command(data, reply, start);
    const auto seq = recorder_.lastSeq();
    auto found = std::move(deferred_);
    deferred_.clear();
    for (auto& p : found) {
        report(p.rule, p.message, p.cause, seq);
    }
    return reply;
}

void EmulatedHost::receiveHandBack(const char* data) {
    judgeCall(data, zarn_type::handBack);
    recorder_.handBack(data);
    auto h = ledger_.handBack(data);
    if (h.violation) {
        report(Rule::HandBacks, *h.violation, cause(), recorder_.lastSeq());
    }
}

// ---- commands ------------------------------------------------------------------------------

EmulatedHost::Answer EmulatedHost::answer(const HostCommand& c, const std::string& text) {
    switch (c.spec().family) {
    case Family::Panel:
        return panelCommand(c, text);
    case Family::Control:
        return controlCommand(c, text);
    case Family::Device:
        return deviceCommand(c, text);
    case Family::Slot:
        return slotCommand(c, text);
    case Family::Timer:
        return timerCommand(c, text);
    case Family::Teardown:
        tornDown_ = true;
        return {};
    }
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
    const std::string id(c.panel());
    if (id.empty()) {
        report(Rule::Commands, "an empty panel id", text);
        return {};
    }
    if (c.word() == Word::PR) {
        PanelState* panel = panelNamed(id);
        if (!panel) {
            report(Rule::Addressing, "removal of panel '" + id + "', which was never prepared",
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
    auto path = layoutPath(std::string(c.text(Field::File)), why);
    if (!path) {
        report(Rule::Layout, why, text);
        return {};
    }
    std::string file = path->lexically_relative(panelDirectory_).generic_string();
    PanelState* panel = panelNamed(id);
    if (!panel || panel->file != file) {
        auto layout = loadLayout(*path, why);
        if (layoutFiles_.size() < layoutFilesKept || layoutFiles_.count(file) > 0) {
            layoutFiles_[file] = layoutFiles_[file] || layout.has_value();
        }
        if (!layout) {
            report(Rule::Layout, "panel '" + id + "' has no layout: " + why, text);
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
    if (c.word() == Word::PS) {
        panel->shown = true;
    }
    for (auto* o : observers_) {
        o->panelChanged(id);
    }
    return {"OK"};
}

PanelState* EmulatedHost::panelNamed(const std::string& id) {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : &it->second;
}

const PanelState* EmulatedHost::findPanel(const std::string& id) const {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : &it->second;
}

PanelState* EmulatedHost::panelFor(const std::string& id, const std::string& text) {
    PanelState* panel = panelNamed(id);
    if (!panel) {
        report(Rule::Addressing, "panel '" + id + "' was never prepared", text);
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
        report(Rule::Addressing,
               "no control '" + control + "' on panel '" + panelId + "' (" + panel->file + ")",
               text);
    }
    return c;
}

void EmulatedHost::selectEntry(const std::string& panel, const std::string& control, int index) {
    PanelState* p = panelNamed(panel);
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
    if (c.word() == Word::XI) {
        PanelState* panel = panelFor(std::string(c.panel()), text);
        if (!panel) {
            return {};
        }
        const std::string_view filter = c.text(Field::Filter);
        std::string ids;
        for (const auto& control : panel->controls) {
            if (std::string_view(control.id).substr(0, filter.size()) == filter) {
                ids += (ids.empty() ? "" : ",") + control.id;
            }
        }
        if (ids.empty()) {
            return {};
        }
        return {ids};
    }

    const std::string panelId(c.panel());
    const std::string controlId(c.control());
    ControlState* control = controlFor(panelId, controlId, text);
    if (!control) {
        return {};
    }

    if (c.word() == Word::TG) {
        const std::string property(c.text(Field::Property));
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

    if (c.word() == Word::CE || c.word() == Word::CD) {
        control->enabled = c.word() == Word::CE;
    } else {
        const std::string t(c.setting());
        auto eq = t.find('=');
        if (t == "clear") {
            control->entries.clear();
            control->selected = -1;
        } else if (eq == std::string::npos) {
            report(Rule::Addressing, "unknown bare text " + quote(t) + " for a control", text);
            return {};
        } else {
            std::string property = t.substr(0, eq), value = t.substr(eq + 1);
            if (property == "add") {
                if (control->kind != ControlKind::List) {
                    report(Rule::Addressing,
                           "an entry added to '" + control->id + "', which is no list", text);
                }
                control->entries.push_back(value);
            } else if (property == "selected") {
                if (value == "none") {
                    control->selected = -1;
                } else {
                    auto it = std::find(control->entries.begin(), control->entries.end(), value);
                    if (it == control->entries.end()) {
                        report(Rule::Addressing,
                               "no entry " + quote(value) + " to select in '" + control->id + "'",
                               text);
                        return {};
                    }
                    control->selected = static_cast<int>(it - control->entries.begin());
                }
            } else if (property.empty()) {
                report(Rule::Addressing, "a property with an empty name", text);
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
    if (c.word() == Word::SD) {
        const std::string name(c.text(Field::Name));
        const Device* d = facility_.findByName(name);
        if (!d) {
            report(Rule::Addressing, "no device named " + quote(name), text);
            return {};
        }
        return {std::to_string(d->number) + " 0"};
    }
    const Device* d = facility_.findByNumber(c.device());
    const std::string* name =
        d ? d->name_of(static_cast<int>(c.number(Field::Database)),
                       static_cast<int>(c.number(Field::Index)))
          : nullptr;
    if (!name) {
        return {};
    }
    return {*name};
}

void EmulatedHost::judgeDevice(const HostCommand& c, const std::string& text) {
    const int device = c.device();
    if (namedDevices_.count(device) > 0 || (device == 0 && lookupFailed_)) {
        return;
    }
    std::string named;
    for (int n : namedDevices_) {
        named += (named.empty() ? "" : ", ") + std::to_string(n);
    }
    report(
        Rule::Devices,
        std::string(c.wordText()) + " names device " + std::to_string(device) + ", which no SD reply gave (" +
            (named.empty() ? std::string("no SD was answered") : "the SD replies gave " + named) +
            ")",
        text);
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

std::optional<QueuedRevertive> EmulatedHost::takeOwedRevertive() {
    if (queue_.empty()) {
        return std::nullopt;
    }
    QueuedRevertive r = std::move(queue_.front());
    queue_.pop_front();
    return r;
}

bool EmulatedHost::takeOwedRevertive(int device, int slot) {
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedRevertive& r) {
        return r.device == device && r.slot == slot;
    });
    if (it == queue_.end()) {
        return false;
    }
    queue_.erase(it);
    return true;
}

void EmulatedHost::dropOwedRevertives(std::size_t keep) {
    while (queue_.size() > keep) {
        queue_.pop_front();
    }
}

void EmulatedHost::dropRegistrations(int device) {
    registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                        [&](const Registration& r) { return r.device == device; }),
                         registrations_.end());
}

EmulatedHost::Answer EmulatedHost::slotCommand(const HostCommand& c, const std::string& text) {
    const int device = c.device();
    const bool known = facility_.findByNumber(device) != nullptr;
    if (c.word() == Word::IU) {
        dropRegistrations(device);
        return {};
    }
    judgeDevice(c, text);
    if (!known) {
        report(Rule::Addressing, "no device number " + std::to_string(device), text);
    }
    if (c.word() == Word::IW) {
        const int slot = c.slot();
        if (!registered(device, slot)) {
            report(Rule::WriteRanges,
                   "a write to slot " + std::to_string(slot) + " of device " +
                       std::to_string(device) + ", outside every range the script registered",
                   text);
        }
        if (known) {
            storeSlot(device, slot, std::string(c.text(Field::Value)));
        }
        return {};
    }
    const int first = c.first(), last = c.last();
    if (first > last) {
        report(Rule::Addressing,
               "an empty slot range " + std::to_string(first) + " to " + std::to_string(last),
               text);
        return {};
    }
    if (c.word() == Word::IR) {
        if (!c.has(Field::Option)) {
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
    if (spans.empty() && known) {
        report(Rule::PollRanges,
               "a poll of slots " + std::to_string(first) + " to " + std::to_string(last) +
                   " of device " + std::to_string(device) +
                   ", none of which the script registered",
               text);
        return {};
    }
    std::sort(spans.begin(), spans.end());
    long long queued = 0, next = first;
    for (const auto& [from, to] : spans) {
        for (long long slot = std::max(from, next); slot <= to; ++slot) {
            if (++queued > maxRevertivesPerPoll) {
                report(Rule::Limits,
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
    const int id = static_cast<int>(c.number(Field::Timer));
    const long long period = c.number(Field::Period);
    if (period < 0) {
        report(Rule::Commands, "a negative timer period", text);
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

std::optional<std::int64_t> EmulatedHost::nextTimerDue() const {
    std::optional<std::int64_t> due;
    for (const auto& [id, t] : timers_) {
        if (!due || t.nextDue < *due) {
            due = t.nextDue;
        }
    }
    return due;
}

std::optional<int> EmulatedHost::takeDueTick(std::int64_t until) {
    TimerState* best = nullptr;
    for (auto& [id, t] : timers_) {
        if (t.nextDue <= until && (!best || t.nextDue < best->nextDue ||
                                   (t.nextDue == best->nextDue && t.order < best->order))) {
            best = &t;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    now_ = std::max(now_, best->nextDue);
    best->nextDue = now_ + best->period;
    best->order = ++timerOrder_;
    return best->id;
}

void EmulatedHost::advanceClockTo(std::int64_t until) {
    now_ = std::max(now_, until);
}

} // namespace panelhost
