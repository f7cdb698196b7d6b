// Random events aimed at what a script set up on its host: presses on the controls of its
// panels, revertives for the slots it registered (and those the host owes it), parent
// commands, ticks of its running timers, and odd calls (unknown type codes, null records,
// strays).
#pragma once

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
};

constexpr StormMix balancedMix{40, 30, 10, 10, 10};

// Delivers events to the target, aimed at what it set up on its host. Kept parent replies are
// handed back in random order as the storm goes, and all at its end.
void runStorm(StormTarget& target, int events, const StormMix& mix);

// The same kinds of event for an object with a null host, aimed by what another object of
// the same library set up on its host.
void runBlindStorm(StormTarget& blind, const WorldState& world, int events, const StormMix& mix);

} // namespace panelhost::storm
