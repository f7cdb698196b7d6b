// Random events aimed at what a script set up on its host: presses on the controls of its
// panels, revertives for the slots it registered, parent commands, ticks of its running timers,
// and odd calls (unknown type codes, null records, strays).
#pragma once

#include "session.h"

namespace panelhost::validate {

// Relative weights of the kinds of event.
struct StormMix {
    int press = 0;
    int revertive = 0;
    int parent = 0;
    int tick = 0;
    int odd = 0;
};

constexpr StormMix balancedMix{40, 30, 10, 10, 10};

// Delivers events to the session's object, which must be alive and have a host. Kept parent
// replies are handed back in random order as the storm goes.
void runStorm(Session& session, int events, const StormMix& mix);

// Delivers the same kinds of event to an object with a null host, aimed by what another
// object of the same library set up on its host.
void runBlindStorm(Session& blind, const ScriptWorld& world, int events, const StormMix& mix);

} // namespace panelhost::validate
