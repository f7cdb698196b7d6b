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
// odd type codes, ticks of a timer the host does not run, presses on controls its layouts do
// not have) are left out, each with a comment, a note and a record that the caller either
// refuses the scenario for or names in its header; so are the checks of commands that name the
// captured panel directory, since the emulator gives the panel its own.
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

// A host call of the capture that no scenario step can make, and so is left out.
struct LeftOutCall {
    int line = 0;         // the capture's
    std::string call;     // its kind: "press", "revertive", "parent command", ...
    std::string why;      // what makes it one no step can make
    bool layouts = false; // the layouts of the scenario's panel directory lack its control
};

struct ScenarioFromCapture {
    std::vector<std::string> notes; // "FILE:LINE: what was left out, and why"; the first few
                                    // hundred, and a line that counts the rest
    std::vector<LeftOutCall> leftOut; // the first few hundred of the calls left out
    int callsLeftOut = 0;             // all of them
    std::string error; // the capture was refused part way ("FILE:LINE: ...")
};

// Writes the steps of the scenario of the capture to out. facility: the one the scenario is to
// run with; the slot texts its host is to report by itself are added to it. panelDirectory:
// the scenario's, whose layouts tell its host's controls.
ScenarioFromCapture scenarioFromCapture(capture::EventReader& events, std::ostream& out,
                                        Facility& facility, const std::string& panelDirectory);

// What the first lines of a scenario written from a capture say: where it comes from, the
// layouts and the facility it needs, and each call of the capture it leaves out.
struct ScenarioHeader {
    std::string capture;
    std::string panelDirectory;
    std::string facilityFile; // as a command beside the scenario names it; empty for none
    std::vector<LeftOutCall> leftOut;
    int callsLeftOut = 0;
};

// The header's lines, which the steps follow.
void writeScenarioHeader(std::ostream& out, const ScenarioHeader& header);

// "a press (line 12)", "2 presses (lines 12 and 15)", "3 calls: 2 presses (lines 12 and 15) and
// a revertive (line 40)": the calls left out in words, the first ones of each kind by line.
std::string leftOutInWords(const std::vector<LeftOutCall>& leftOut, int count);

} // namespace panelhost
