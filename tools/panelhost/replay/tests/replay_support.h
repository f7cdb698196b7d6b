// What the tests of replay, diff and the scenario writer share: sessions of the emulator
// recorded in captures, captures read as streams, libraries kept open for the whole run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture_events.h"
#include "capture_reader.h"
#include "facility.h"
#include "runner.h"
#include "scenario.h"
#include "script_library.h"

namespace replaytest {

std::string temp(const std::string& name);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

capture::Capture readOrFail(const std::string& file);

// Runs a scenario in the emulator against library, recording the session in captureFile.
panelhost::RunResult runScenario(const panelhost::Scenario& scenario, const std::string& library,
                                 const std::string& captureFile,
                                 const std::string& layouts = LAYOUT_DIR,
                                 panelhost::Facility facility = panelhost::defaultFacility());
panelhost::Scenario scenarioAt(const std::string& file);
panelhost::Scenario scenarioOf(const std::string& text);

// The demo recorded by the emulator, once for all the tests.
const std::string& demoCapture();

// A short session of the probe panel recorded as a capture from a build, once per build: the
// start-up, a press that sends two commands with replies and starts a timer, a revertive, a
// tick, a parent command and the destruction. The capture's lines, without their line ends.
const std::vector<std::string>& probeSession(const std::string& library);
// Lines, each with its line end.
std::string joined(const std::vector<std::string>& lines);
// The number of the first line holding text, from 1; 0 for none.
int lineHolding(const std::vector<std::string>& lines, const std::string& text);
// The call of the first capture line holding text, as replay and diff show it: without its time
// and indentation.
std::string callHolding(const std::vector<std::string>& lines, const std::string& text);

// The library, opened once for the run.
const panelhost::ScriptLibrary& library(const std::string& path);

// A capture read as a stream, from its file or from a text.
struct Stream {
    explicit Stream(const std::string& file);
    Stream(const std::string& text, const std::string& name);
    std::string text; // when read from a text
    capture::CaptureReader reader;
    capture::EventReader events{reader};
};

// The same calls, call for call, and at the same times when sameTimes.
void expectSameCalls(const capture::Capture& a, const capture::Capture& b, bool sameTimes);

// No byte outside printable ASCII but the line end.
bool printableText(const std::string& text);

} // namespace replaytest
