// Turns a capture into a scenario: the host's calls become steps, the commands the panel sent for
// each become its checks, so that a session from the field runs as a regression test in the
// emulator.
//
// A scenario's host is the emulator, which makes some calls by itself: the revertives it owes
// after a poll or a write follow the step that caused them, and a timer's ticks come when the
// clock reaches them. The writer asks an emulated host of its own, the one the scenario will run
// on, what it would make by itself: it gives that host the captured commands as the panel sent
// them and keeps its clock as the scenario moves it, so that a revertive the host owes is left
// to it and every other one becomes a "set" of its slot, and a tick becomes an "advance" to the
// time the host's timer falls due. The clock moves on between other steps as the capture's times
// say, never past a tick the capture does not have. Calls a scenario cannot make (null records,
// odd type codes, ticks of a timer the host does not run) are left out, each with a comment and
// a note; so are the checks of commands that name the captured panel directory, since the
// emulator gives the panel its own.
//
// The scenario runs where the capture ran with the facility the captured host showed the panel
// (facility_from_capture.h), to which the writer adds the slot texts the scenario's host will
// report by itself: those of the revertives it leaves to that host. The capture is read as a
// stream, and the scenario written as it goes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "capture_events.h"
#include "facility.h"

namespace panelhost {

struct ScenarioFromCapture {
    std::vector<std::string> notes; // "FILE:LINE: what was left out, and why"; the first few
                                    // hundred, and a line that counts the rest
    int callsLeftOut = 0;
    std::string error; // the capture was refused part way ("FILE:LINE: ...")
};

// Writes the scenario of the capture to out. facility: the one the scenario is to run with; the
// slot texts its host is to report by itself are added to it. panelDirectory: the scenario's.
// facilityFile: the facility's file as the command in the scenario's first lines names it (empty
// for none).
ScenarioFromCapture scenarioFromCapture(capture::EventReader& events, std::ostream& out,
                                        Facility& facility, const std::string& panelDirectory,
                                        const std::string& facilityFile);

} // namespace panelhost
