// A capture seen as what a host did: the calls it made into the script, each with the calls the
// script made back while it ran and what it returned. Replay, diff and the scenario writer walk
// these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture_reader.h"

namespace capture {

struct Event {
    const CallRecord* call = nullptr;     // the host's call: load, a revertive, ... destroy
    std::vector<const CallRecord*> calls; // the script's calls to the host while it ran
    const CallRecord* result = nullptr;   // its return line; null when the capture has none
};

// The events of a capture, in order. Calls of the script before the load cannot be (the reader
// refuses them); a call of the host made while the script was calling it cannot be replayed,
// and is refused with its line.
std::optional<std::vector<Event>> eventsOf(const Capture& capture, std::string& error);

} // namespace capture
