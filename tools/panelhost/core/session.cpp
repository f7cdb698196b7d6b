#include "session.h"

#include <cstdint>
#include <vector>

#include "channel_records.h"
#include "quote.h"
#include "script_call.h"

namespace panelhost {
namespace {

// Revertives that keep causing revertives must not hang the emulator.
constexpr std::size_t maxDeliveriesInARow = 1000000;

} // namespace

Session::Session(Facility facility, std::filesystem::path panelDirectory,
                 std::size_t trafficCapacity)
    : traffic_(trafficCapacity), host_(std::move(facility), std::move(panelDirectory), traffic_) {}

Session::~Session() {
    destroy();
    library_.reset();
}

bool Session::capture(const std::string& file, const std::vector<std::string>& comments,
                      std::string& error) {
    if (!recorder_.open(file, comments, error)) {
        return false;
    }
    recorder_.setClock(
        [](const void* host) {
            return static_cast<const EmulatedHost*>(host)->now() * std::int64_t{1000};
        },
        &host_);
    host_.setRecorder(&recorder_);
    return true;
}

Outcome Session::ready(const char* what) const {
    if (!script_) {
        return Outcome::failure(std::string("no script object to deliver ") + what + " to");
    }
    if (host_.inScriptCall()) {
        return Outcome::failure(std::string("cannot deliver ") + what +
                                " while the script is inside a call");
    }
    return {};
}

char* Session::callScript(int type, void* data, std::string description) {
    ScriptCall call(host_, ScriptCall::event(type, data, std::move(description)));
    return call.callback(*script_);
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
    zarn_client_callback* script = nullptr;
    {
        ScriptCall call(host_, ScriptCall::construction(dir));
        script = call.create(lib->entryPoint(), &host_, dir.c_str());
    }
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
    callScript(zarn_type::button, record.get(), description);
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
    char* reply = callScript(zarn_type::parent, copy.data(), "parent " + quote(text));
    if (reply) {
        result.reply = reply;
        callScript(zarn_type::handBack, reply, "hand back parent reply " + quote(*result.reply));
    }
    afterEvent();
    return result;
}

Outcome Session::setSlot(int device, int slot, const std::string& text) {
    if (host_.inScriptCall()) {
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

void Session::advanceClock(std::int64_t ms) {
    if (ms < 0 || host_.inScriptCall()) {
        return;
    }
    const std::int64_t target = host_.now() + ms;
    while (script_) {
        auto id = host_.takeDueTick(target);
        if (!id) {
            break;
        }
        // The timer id travels in the pointer value itself.
        callScript(zarn_type::timer, reinterpret_cast<void*>(static_cast<std::intptr_t>(*id)),
                   "tick timer " + std::to_string(*id));
        afterEvent();
    }
    host_.advanceClockTo(target);
}

bool Session::deliverNext() {
    if (!script_ || host_.inScriptCall()) {
        return false;
    }
    auto r = host_.takeOwedRevertive();
    if (!r) {
        return false;
    }
    RevertiveRecord record(r->device, r->slot, r->text);
    callScript(zarn_type::revertive, record.get(),
               "revertive device " + std::to_string(r->device) + " slot " +
                   std::to_string(r->slot) + " " + quote(r->text));
    return true;
}

std::size_t Session::deliverPending() {
    std::size_t n = 0;
    while (deliverNext()) {
        if (++n >= maxDeliveriesInARow) {
            host_.report(Rule::Limits,
                         "revertives keep coming: " + std::to_string(n) +
                             " delivered in a row; the rest is dropped",
                         "revertive queue");
            host_.dropOwedRevertives();
            break;
        }
    }
    return n;
}

void Session::destroy() {
    if (!script_ || host_.inScriptCall()) {
        return;
    }
    zarn_client_callback* script = script_;
    script_ = nullptr;
    ScriptCall call(host_, ScriptCall::destruction());
    call.destroy(script);
}

} // namespace panelhost
