#include "session.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "channel_records.h"

namespace panelhost {
namespace {

// Revertives that keep causing revertives must not hang the emulator.
constexpr std::size_t maxDeliveriesInARow = 1000000;

std::string quote(const std::string& s) {
    return "\"" + s + "\"";
}

} // namespace

Session::Session(Facility facility, std::filesystem::path panelDirectory,
                 std::size_t trafficCapacity)
    : traffic_(trafficCapacity), host_(std::move(facility), std::move(panelDirectory), traffic_) {}

Session::~Session() {
    destroy();
    library_.reset();
}

std::size_t Session::errorCount() const {
    std::size_t n = 0;
    for (const auto& p : host_.problems()) {
        n += p.severity == Severity::Error;
    }
    return n;
}

Outcome Session::ready(const char* what) const {
    if (!script_) {
        return Outcome::failure(std::string("no script object to deliver ") + what + " to");
    }
    if (inCall_) {
        return Outcome::failure(std::string("cannot deliver ") + what +
                                " while the script is inside a call");
    }
    return {};
}

char* Session::callScript(void* data, int type, const std::string& description, bool hasReply,
                          std::optional<std::string>* reply) {
    const std::uint64_t seq = host_.logTraffic(Direction::HostToScript, type, description);
    host_.beginScriptCall(description, seq);
    inCall_ = true;
    char* result = nullptr;
    try {
        result = script_->callback(data, type);
        if (hasReply && reply) {
            *reply = result ? std::optional<std::string>(result) : std::nullopt;
        }
    } catch (...) {
        host_.report(Severity::Error,
                     "the script let an exception out of its callback (type " +
                         std::to_string(type) + ")",
                     description, seq);
        result = nullptr;
    }
    if (!hasReply && result) {
        host_.report(Severity::Error,
                     "the script returned a text for type " + std::to_string(type) +
                         ", which has no reply",
                     description, seq);
        result = nullptr;
    }
    inCall_ = false;
    host_.endScriptCall();
    return result;
}

void Session::afterEvent() {
    if (autoDeliver_) {
        deliverPending();
    }
}

Outcome Session::load(const std::filesystem::path& library) {
    if (script_ || library_) {
        return Outcome::failure("a panel library is loaded already");
    }
    std::string error;
    auto lib = ScriptLibrary::open(library, error);
    if (!lib) {
        return Outcome::failure(error);
    }
    const std::string& dir = host_.panelDirectoryText();
    const std::uint64_t seq = host_.logTraffic(Direction::HostToScript, trafficExport,
                                               "load_zarn_client_script(host, " + quote(dir) + ")");
    host_.beginScriptCall("load_zarn_client_script", seq);
    inCall_ = true;
    zarn_client_callback* script = nullptr;
    try {
        script = lib->entryPoint()(&host_, dir.c_str());
    } catch (...) {
        host_.report(Severity::Error, "load_zarn_client_script let an exception out",
                     "load_zarn_client_script", seq);
        script = nullptr;
    }
    inCall_ = false;
    host_.endScriptCall();
    if (!script) {
        return Outcome::failure("panel library " + library.string() +
                                ": load_zarn_client_script returned no script object");
    }
    library_ = std::move(lib);
    script_ = script;
    afterEvent();
    return {};
}

Outcome Session::press(const std::string& panelId, const std::string& controlId,
                       const std::string& value, PressOptions options) {
    if (auto r = ready("a press"); !r.ok) {
        return r;
    }
    const PanelState* panel = host_.findPanel(panelId);
    if (!panel) {
        return Outcome::failure("panel '" + panelId + "' was never prepared");
    }
    if (!panel->shown && !options.force) {
        return Outcome::failure("panel '" + panelId + "' is not shown");
    }
    const ControlState* control = panel->find(controlId);
    if (!control) {
        return Outcome::failure("no control '" + controlId + "' on panel '" + panelId + "' (" +
                                panel->file + ")");
    }
    if (!control->enabled && !options.force) {
        return Outcome::failure("control '" + controlId + "' on panel '" + panelId +
                                "' is disabled");
    }

    std::string command = value;
    std::string description = "press " + panelId + " " + controlId;
    if (control->kind == ControlKind::List) {
        int match = -1, starts = 0;
        for (std::size_t i = 0; i < control->entries.size(); ++i) {
            const std::string& e = control->entries[i];
            if (e == value) {
                match = static_cast<int>(i);
                starts = 1;
                break;
            }
            if (!value.empty() && e.compare(0, value.size(), value) == 0) {
                match = starts++ == 0 ? static_cast<int>(i) : match;
            }
        }
        if (starts != 1 && !options.force) {
            return Outcome::failure(
                (starts == 0 ? "no entry " : "more than one entry begins with ") + quote(value) +
                " in list '" + controlId + "' on panel '" + panelId + "' (" +
                std::to_string(control->entries.size()) + " entries)");
        }
        std::string entry = starts == 1 ? control->entries[static_cast<std::size_t>(match)] : value;
        host_.selectEntry(panelId, controlId, starts == 1 ? match : -1);
        command = "select=" + entry;
        description += " " + quote(entry);
    } else if (!value.empty()) {
        description += " " + quote(value);
    }

    ButtonRecord record(panelId, controlId, command);
    callScript(record.get(), 2, description, false);
    afterEvent();
    return {};
}

ParentResult Session::parentCommand(const std::string& text) {
    ParentResult result;
    result.outcome = ready("a parent command");
    if (!result.outcome.ok) {
        return result;
    }
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    char* reply = callScript(copy.data(), 3, "parent " + quote(text), true, &result.reply);
    if (reply) {
        callScript(reply, 5, "hand back parent reply " + quote(*result.reply), false);
    }
    afterEvent();
    return result;
}

Outcome Session::setSlot(int device, int slot, const std::string& text) {
    if (inCall_) {
        return Outcome::failure("cannot set a slot while the script is inside a call");
    }
    if (!host_.storeSlot(device, slot, text)) {
        return Outcome::failure("no device number " + std::to_string(device));
    }
    if (script_) {
        afterEvent();
    }
    return {};
}

std::optional<std::int64_t> Session::nextTimerDue() const {
    std::optional<std::int64_t> due;
    for (const auto& [id, t] : host_.timers()) {
        if (!due || t.nextDue < *due) {
            due = t.nextDue;
        }
    }
    return due;
}

void Session::advanceClock(std::int64_t ms) {
    if (ms < 0 || inCall_) {
        return;
    }
    const std::int64_t target = host_.now() + ms;
    while (script_) {
        auto id = host_.dueTimer(target);
        if (!id) {
            break;
        }
        host_.fireTimer(*id);
        // The timer id travels in the pointer value itself.
        callScript(reinterpret_cast<void*>(static_cast<std::intptr_t>(*id)), 4,
                   "tick timer " + std::to_string(*id), false);
        afterEvent();
    }
    host_.setNow(target);
}

bool Session::deliverNext() {
    if (!script_ || inCall_ || host_.queue().empty()) {
        return false;
    }
    QueuedRevertive r = std::move(host_.queue().front());
    host_.queue().pop_front();
    RevertiveRecord record(r.device, r.slot, r.text);
    callScript(record.get(), 1,
               "revertive device " + std::to_string(r.device) + " slot " + std::to_string(r.slot) +
                   " " + quote(r.text),
               false);
    return true;
}

std::size_t Session::deliverPending() {
    std::size_t n = 0;
    while (deliverNext()) {
        if (++n >= maxDeliveriesInARow) {
            host_.report(Severity::Error,
                         "revertives keep coming: " + std::to_string(n) +
                             " delivered in a row; the rest is dropped",
                         "revertive queue");
            host_.queue().clear();
            break;
        }
    }
    return n;
}

void Session::destroy() {
    if (!script_ || inCall_) {
        return;
    }
    const std::uint64_t seq =
        host_.logTraffic(Direction::HostToScript, trafficDestroy, "destroy the script object");
    host_.beginScriptCall("destruction of the script object", seq);
    inCall_ = true;
    zarn_client_callback* script = script_;
    script_ = nullptr;
    try {
        zarn_destroy(script);
    } catch (...) {
        host_.report(Severity::Error, "the script object's destructor let an exception out",
                     "destruction of the script object", seq);
    }
    inCall_ = false;
    host_.endScriptCall();
    if (!host_.tornDown()) {
        host_.report(Severity::Warning, "the script object sent no \"AS\" when it was destroyed",
                     "destruction of the script object", seq);
    }
}

} // namespace panelhost
