/*
 * Turns a planned event into the one call on the target that its kind stands for, or into words
 * for a report. Both functions switch on the kind and read just the fields that kind uses, so the
 * rest may keep their defaults. Neither changes the event, so a recorded one can be delivered
 * again.
 */
#include "storm_event.h"

#include "quote.h"

namespace panelhost::storm {

void deliver(StormTarget& target, const StormEvent& event) {
    // Static, so the pointer stays valid if the target keeps it after the call.
    static char junk[64] = "junk data that is no record of any kind at all";
    switch (event.kind) {
    case EventKind::Press:
        target.press(event.panel, event.control, event.text);
        break;
    case EventKind::SetSlot:
        target.setSlot(event.device, event.slot, event.text);
        break;
    case EventKind::Revertive:
        target.revertive(event.device, event.slot, event.text);
        break;
    case EventKind::Parent:
        // A null text and an empty one are different calls; with nullData set, the text is
        // ignored.
        target.parent(event.nullData ? nullptr : event.text.c_str());
        break;
    case EventKind::Tick:
        target.tick(event.number);
        break;
    case EventKind::Raw: {
        char* reply = target.raw(event.nullData ? nullptr : junk, event.number);
        if (event.handBackReply && reply != nullptr) {
            target.raw(reply, zarn_type::handBack);
        }
        break;
    }
    }
}

std::string describe(const StormEvent& event) {
    const std::string text = quote(event.text, 60);
    switch (event.kind) {
    case EventKind::Press:
        return "press " + quote(event.panel, 20) + " " + quote(event.control, 40) +
               (event.text.empty() ? "" : " " + text);
    case EventKind::SetSlot:
        return "slot " + std::to_string(event.slot) + " of device " + std::to_string(event.device) +
               " set to " + text;
    case EventKind::Revertive:
        return "revertive " + std::to_string(event.device) + " " + std::to_string(event.slot) +
               " " + text;
    case EventKind::Parent:
        return event.nullData ? "parent command with a null text" : "parent command " + text;
    case EventKind::Tick:
        return "tick " + std::to_string(event.number);
    case EventKind::Raw:
        break;
    }
    // Raw events end up here: type code -1 with nullData gives "type -1 call with null".
    return "type " + std::to_string(event.number) + " call" + (event.nullData ? " with null" : "");
}

} // namespace panelhost::storm
