// Plays a capture's host calls to a build, one call at a time: the same calls in order, made
// through the build's driver on an emulated host whose replies come from the capture
// (CaptureAnswers), judged by the host's whole rulebook. What came of each call is kept as
// records, for replay to set beside the capture and for diff to set beside another build; every
// breach of a rule of the channel's contract becomes a note naming the capture's line.
#pragma once

#include <cstdint>
#include <deque>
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
    // file: the capture as messages name it; directory: the panel directory its load gave.
    CapturePlayer(const std::string& file, const std::string& directory,
                  const ScriptLibrary& library);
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
    // "FILE:LINE: ..." for calls that could not be made: the first few hundred, and a line that
    // counts the rest.
    std::vector<std::string> notes() const;
    // "FILE:LINE: error: ... (RULE)" for each breach of the contract the build made.
    const std::vector<std::string>& breaches() const { return breaches_; }

private:
    void note(const CallRecord& line, const std::string& what);
    // A hand-back the capture does not have, made so that the build does not hold its replies
    // without end; what it records is not compared.
    void handBackUnrecorded(char* reply);
    void problem(const Problem& problem) override;

    std::string file_;
    CaptureAnswers answers_;
    EmulatedBuild build_;
    const CallRecord* playing_ = nullptr;
    // The build's parent replies, by the id the capture gives the reply in their place.
    std::map<std::int64_t, char*> replies_;
    // Replies the build gave where the capture has none, so that no hand-back will come for
    // them: the oldest first.
    std::deque<char*> unanswered_;
    std::vector<std::string> notes_;
    std::size_t notesLeftOut_ = 0;
    std::vector<std::string> breaches_;
};

// How what came compares with what was captured, call by call: the same calls with the same
// content, each reply id standing for the reply given in its place. It keeps only the replies
// still out.
class CallMatcher {
public:
    bool matches(const CallRecord& captured, const CallRecord& came);

private:
    // Parent replies still out, at most this many; the script's own kept replies are fewer.
    static constexpr std::size_t returnIdsKept = 4096;

    // An id that came -> the id in its place: the host's replies of the host's call in
    // progress, and the script's parent replies still out.
    std::map<std::int64_t, std::int64_t> commandIds_;
    std::map<std::int64_t, std::int64_t> returnIds_;
};

} // namespace panelhost
