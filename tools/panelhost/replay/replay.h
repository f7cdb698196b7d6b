// panelhost replay: plays the host's side of a capture against a build and stops at the first
// place where what the build sends or replies leaves what was captured. The capture is read as
// a stream: what replay holds of it is the host's call at hand and the calls before it that a
// divergence would show.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture_events.h"
#include "script_library.h"

namespace panelhost {

// Where a build left a capture: the capture's line, what it holds there and what came instead,
// and the captured calls just before (the build made the same).
struct Divergence {
    int line = 0;
    std::string captured;
    std::string came;
    std::vector<capture::CallRecord> before;
};

struct ReplayOutcome {
    std::optional<Divergence> divergence;
    std::size_t callsReplayed = 0;     // capture lines of calls that came alike (no returns)
    std::size_t hostCalls = 0;         // of them, the host's calls
    std::vector<std::string> notes;    // calls that could not be made
    std::vector<std::string> breaches; // "FILE:LINE: error: ... (RULE)"
    // The capture was refused part way ("FILE:LINE: ..."): what came before it replayed.
    std::string captureError;
    // The capture ends early (endedEarlyWhy) at endLine: everything it holds came alike, and
    // what the build did past its end is not known.
    bool captureEnded = false;
    int endLine = 0;
    std::string endedWhy;
};

ReplayOutcome replayCapture(capture::EventReader& events, const ScriptLibrary& library,
                            std::size_t contextCalls);

// "FILE:LINE: ..." with what was captured and what came, and the calls before.
void printDivergence(std::ostream& out, const std::string& file, const Divergence& divergence);

} // namespace panelhost
