// Random events aimed at what a script set up on its host: presses on the controls of its
// panels, revertives for the slots it registered (and those the host owes it), parent
// commands from the protocol's grammar, ticks of its running timers, and odd calls (unknown
// type codes, null records, ticks of timers never started, revertives outside the registered
// ranges and of other devices, presses on nothing the script prepared).
#pragma once

#include <vector>

#include "storm_event.h"
#include "storm_target.h"

namespace panelhost::storm {

// Relative weights of the kinds of event.
struct StormMix {
    int press = 0;
    int revertive = 0;
    int parent = 0;
    int tick = 0;
    int odd = 0;
    // Texts from a small fixed set (a long one among them) instead of ever new lengths and
    // bytes: what a script keeps of a text then reaches its greatest size early.
    bool steadyTexts = false;
    // Presses as a user makes them: on the shown panels' enabled controls and list entries,
    // some in runs within one section of a layout (the digits of a keypad, then Set); the
    // others (hidden panels, disabled controls) are odd events.
    bool asUser = false;
    // Percent of the events that begin a short path through a shown panel's sections in
    // layout order, as a user takes it to a state (an armed take, a destination chosen with a
    // value keyed), which other events then disturb.
    int paths = 0;
};

constexpr StormMix balancedMix{40, 30, 10, 10, 10};
// What diff drives two builds with.
constexpr StormMix userMix{40, 20, 12, 10, 8, false, true, 4};

// Delivers events to the target, aimed at what it set up on its host. Kept parent replies are
// handed back in random order as the storm goes, and all at its end. Each event made is added
// to record when it is given.
void runStorm(StormTarget& target, int events, const StormMix& mix,
              std::vector<StormEvent>* record = nullptr);

// Makes recorded events again, in order, as they were planned.
void replayStorm(StormTarget& target, const std::vector<StormEvent>& events);

// The same kinds of event for an object with a null host, aimed by what another object of
// the same library set up on its host.
void runBlindStorm(StormTarget& blind, const WorldState& world, int events, const StormMix& mix);

} // namespace panelhost::storm
