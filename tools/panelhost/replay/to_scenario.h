// Turns a capture into a scenario: the host's calls become steps, the commands the panel sent for
// each become its checks, so that a session from the field runs as a regression test in the
// emulator.
//
// A scenario's host is the emulator, which makes some calls by itself: the revertives it owes
// after a poll or a write follow the step that caused them, and a timer's ticks come when the
// clock reaches them. The writer follows the panel's registrations, polls, writes and timers
// through the captured commands (read with the emulator's own grammar), so that those calls are
// left to the emulator and every other revertive becomes a "set" of its slot. A tick becomes an
// "advance" to the time the timer falls due; the clock moves on between other steps as the
// capture's times say, never past a tick the capture does not have. Calls a scenario cannot make
// (null records, odd type codes, ticks of a timer the panel never started) are left out, each
// with a comment and a note; so are the checks of commands that name the captured panel
// directory, since the emulator gives the panel its own.
#pragma once

#include <string>
#include <vector>

#include "capture_events.h"

namespace panelhost {

struct ScenarioFromCapture {
    std::string text;               // the scenario
    std::vector<std::string> notes; // "FILE:LINE: what was left out, and why"
    int callsLeftOut = 0;
};

ScenarioFromCapture scenarioFromCapture(const capture::Capture& capture,
                                        const std::vector<capture::Event>& events);

} // namespace panelhost
