/*
 * Turns outside input into script calls, tying together the loaded library, the driver that owns
 * the object and the host that keeps the panels, slots and clock. An event is checked first, then
 * delivered through the driver, then followed by afterEvent, which sends the revertives it caused
 * when automatic delivery is on. Nothing is delivered while the script is inside a call. Teardown
 * runs from object to driver to library, because the object's code lives in the library.
 */
#include "session.h"

#include <cstdint>
#include <vector>

#include "channel_records.h"
#include "quote.h"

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
    // The driver holds a reference to the library and may still have to destroy the object, so it
    // goes first.
    driver_.reset();
    library_.reset();
}

bool Session::capture(const std::string& file, const std::vector<std::string>& comments,
                      std::string& error) {
    return host_.recorder().open(file, comments, error);
}

// The common guard for outside events: a success means that an object exists and that no call is
// open, so a delivery cannot nest inside another.
Outcome Session::ready(const char* what) const {
    if (!running()) {
        return Outcome::failure(std::string("no script object to deliver ") + what + " to");
    }
    if (host_.inScriptCall()) {
        return Outcome::failure(std::string("cannot deliver ") + what +
                                " while the script is inside a call");
    }
    return {};
}

void Session::afterEvent() {
    if (autoDeliver_) {
        deliverPending();
    }
}

Outcome Session::load(const std::filesystem::path& library) {
    // destroy leaves library_ set, so a load after it is refused as well.
    if (library_) {
        return Outcome::failure("a panel library is loaded already");
    }
    std::string error;
    library_ = ScriptLibrary::open(library, error);
    if (!library_) {
        return Outcome::failure(error);
    }
    driver_ = std::make_unique<ScriptDriver>(*library_, host_);
    if (!driver_->create(&host_, host_.panelDirectoryText().c_str())) {
        driver_.reset();
        library_.reset();
        return Outcome::failure("panel library " + library.string() +
                                ": load_zarn_client_script returned no script object");
    }
    // The export may already have used the host, so revertives owed from its call are sent now.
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
    // force gets past a hidden panel, a disabled control and an unclear list entry, but not past a
    // panel or control that does not exist.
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
    // A list takes an exact entry or an unambiguous beginning. With "CAM 10", "CAM 1" and "MIC",
    // the value "CAM 1" first counts "CAM 10" as a beginning, then meets its equal and takes index
    // 1; "CAM" begins two entries and is refused; "M" takes index 2.
    if (control->kind == ControlKind::List) {
        int match = -1, starts = 0;
        for (std::size_t i = 0; i < control->entries.size(); ++i) {
            const std::string& e = control->entries[i];
            if (e == value) {
                match = static_cast<int>(i);
                starts = 1;
                break;
            }
            // An empty value begins every entry, so it can match only an entry that is itself
            // empty.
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
        // Without a single match, which only force lets through, the value goes out as typed and
        // the selection is set to -1.
        std::string entry = starts == 1 ? control->entries[static_cast<std::size_t>(match)] : value;
        // Selected before the press, so that the host's state already agrees with the command when
        // the script handles it.
        host_.selectEntry(panelId, controlId, starts == 1 ? match : -1);
        command = "select=" + entry;
    }
    driver_->press(panelId, controlId, command);
    afterEvent();
    return {};
}

ParentResult Session::parentCommand(const std::string& text) {
    ParentResult result;
    result.outcome = ready("a parent command");
    if (!result.outcome.ok) {
        return result;
    }
    // The reply is copied and handed back before afterEvent, so no revertive reaches the script
    // between the two.
    result.reply = driver_->parentHandedBack(text.c_str());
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
    // The slot is stored even when no object runs; only the delivery needs one.
    if (running()) {
        afterEvent();
    }
    return {};
}

void Session::advanceClock(std::int64_t ms) {
    if (ms < 0 || host_.inScriptCall()) {
        return;
    }
    // Fixed before the loop, so the end does not shift as ticks are taken. From 1000 with ms 250
    // the target is 1250: ticks due at 1100 and 1200 are delivered, then the clock is set to 1250.
    const std::int64_t target = host_.now() + ms;
    while (running()) {
        auto id = host_.takeDueTick(target);
        if (!id) {
            break;
        }
        driver_->tick(*id);
        // Inside the loop, so that with automatic delivery the revertives caused by one tick
        // arrive before the next tick.
        afterEvent();
    }
    host_.advanceClockTo(target);
}

bool Session::deliverNext() {
    if (!running() || host_.inScriptCall()) {
        return false;
    }
    const QueuedRevertive* r = host_.oldestOwedRevertive();
    if (r == nullptr) {
        return false;
    }
    // Taken before the call, in which the script may make the host owe more.
    RevertiveRecord record(r->device, r->slot, r->text);
    // r points into the host's queue and must not be used after this; the record carries the text
    // from here on.
    host_.dropOldestOwedRevertive();
    driver_->revertive(record);
    return true;
}

std::size_t Session::deliverPending() {
    std::size_t n = 0;
    // Revertives queued by a delivery are picked up by the same loop, which ends when none is owed
    // or the limit is reached.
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
    // Ignored during a call, because the object's own code is then still on the stack.
    if (!running() || host_.inScriptCall()) {
        return;
    }
    driver_->destroy();
}

} // namespace panelhost
