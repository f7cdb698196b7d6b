// Plays a capture's host calls to a build, one call at a time: the same calls in order, through
// the core's call scope, each answered by a ReplayHost. What came of each call is recorded as
// capture lines, for replay to set beside the capture and for diff to set beside another build.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture_events.h"
#include "replay_host.h"
#include "script_library.h"

namespace panelhost {

class CapturePlayer {
public:
    CapturePlayer(const capture::Capture& capture, const ScriptLibrary& library);
    // Hands back the parent replies still out and destroys the object, unrecorded, if the
    // capture left it alive.
    ~CapturePlayer();
    CapturePlayer(const CapturePlayer&) = delete;
    CapturePlayer& operator=(const CapturePlayer&) = delete;

    // Makes the event's host call again. Calls the build cannot take (any after its export
    // gave no object or after its destruction) and hand-backs of no reply of the build's are
    // not made; each is noted.
    void play(const capture::Event& event);

    // Every call that came so far.
    const std::vector<capture::Line>& lines() const { return host_.lines(); }
    const std::vector<std::string>& breaches() const { return host_.breaches(); }
    const std::vector<std::string>& notes() const { return notes_; }

private:
    void note(const capture::Line& line, const std::string& what);

    const capture::Capture& capture_;
    const ScriptLibrary& library_;
    ReplayHost host_;
    zarn_client_callback* script_ = nullptr;
    // The build's parent replies, by the id the capture gives the reply in their place.
    std::map<std::int64_t, char*> replies_;
    std::vector<std::string> notes_;
};

// How what came compares with what was captured, call by call: the same calls with the same
// content, each reply id standing for the reply given in its place.
class CallMatcher {
public:
    bool matches(const capture::Line& captured, const capture::Line& came);

private:
    std::map<std::int64_t, std::int64_t> ids_; // an id that came -> the id in its place
};

} // namespace panelhost
