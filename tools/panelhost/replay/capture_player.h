// Plays a capture's host calls to a build, one call at a time: the same calls in order, made
// through the build's driver on an emulated host whose replies come from the capture
// (CaptureAnswers), judged by the host's whole rulebook. What came of each call is kept as
// records, for replay to set beside the capture and for diff to set beside another build; every
// breach of a rule of the channel's contract becomes a note naming the capture's line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture_answers.h"
#include "capture_events.h"
#include "emulated_build.h"
#include "script_library.h"
#include "state_observer.h"

namespace panelhost {

class CapturePlayer : private StateObserver {
public:
    CapturePlayer(const capture::Capture& capture, const ScriptLibrary& library);
    // Hands back the parent replies still out and destroys the object, unrecorded, if the
    // capture left it alive.
    ~CapturePlayer() override;
    CapturePlayer(const CapturePlayer&) = delete;
    CapturePlayer& operator=(const CapturePlayer&) = delete;

    // Makes the event's host call again. Calls the build cannot take (any after its export
    // gave no object or after its destruction) and hand-backs of no reply of the build's are
    // not made; each is noted.
    void play(const capture::Event& event);

    // What came of the calls since the last takeRecords().
    const std::vector<CallRecord>& records() const { return build_.records(); }
    void clearRecords() { build_.clearRecords(); }
    // "FILE:LINE: ..." for calls that could not be made.
    const std::vector<std::string>& notes() const { return notes_; }
    // "FILE:LINE: error: ... (RULE)" for each breach of the contract the build made.
    const std::vector<std::string>& breaches() const { return breaches_; }

private:
    void note(const CallRecord& line, const std::string& what);
    void problem(const Problem& problem) override;

    const capture::Capture& capture_;
    CaptureAnswers answers_;
    EmulatedBuild build_;
    const CallRecord* playing_ = nullptr;
    // The build's parent replies, by the id the capture gives the reply in their place.
    std::map<std::int64_t, char*> replies_;
    std::vector<std::string> notes_;
    std::vector<std::string> breaches_;
};

// How what came compares with what was captured, call by call: the same calls with the same
// content, each reply id standing for the reply given in its place.
class CallMatcher {
public:
    bool matches(const CallRecord& captured, const CallRecord& came);

private:
    std::map<std::int64_t, std::int64_t> ids_; // an id that came -> the id in its place
};

} // namespace panelhost
