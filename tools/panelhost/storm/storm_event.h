// One event of a storm, as it was planned: what it makes the host do, so that a storm can be
// recorded and any part of it made again to a build, event for event.
#pragma once

#include <string>
#include <vector>

#include "storm_target.h"

namespace panelhost::storm {

enum class EventKind {
    Press,     // a press on a control
    SetSlot,   // a device changes a slot; its revertive comes when the slot is registered
    Revertive, // a revertive made up by the host, whatever the slot holds or was registered
    Parent,    // a parent command
    Tick,      // the next tick of a timer, when the clock reaches it
    Raw,       // any other call: an odd type code, a null record, a hand-back of nothing
};

struct StormEvent {
    EventKind kind = EventKind::Raw;
    std::string panel;     // Press
    std::string control;   // Press
    std::string text;      // Press: the command the control reports; SetSlot, Revertive, Parent
    int device = 0;        // SetSlot, Revertive
    int slot = 0;          // SetSlot, Revertive
    int number = 0;        // Tick: the timer id; Raw: the type code
    bool nullData = false; // Parent: a null text; Raw: null data
    bool handBackReply = false; // Raw of type 3: the reply is handed back at once
};

// Makes the event to the target.
void deliver(StormTarget& target, const StormEvent& event);

// The event in a few words, as a report names it.
std::string describe(const StormEvent& event);

} // namespace panelhost::storm
