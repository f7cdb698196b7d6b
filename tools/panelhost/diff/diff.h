// panelhost diff: two builds driven side by side with the same calls and the same host answers,
// from a capture or from storms (the random events and hosts of storm/), and the first place
// where what they send or reply differs.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture_events.h"
#include "facility.h"
#include "recent_calls.h"
#include "script_library.h"

namespace panelhost {

// Where two builds part: the call each made there (none: the call had returned), the host's
// call it happened in, and the calls before it, which both made alike.
struct Difference {
    std::optional<capture::CallRecord> a;
    std::optional<capture::CallRecord> b;
    std::string during; // the host's call, as a capture shows it, and where it came from
    std::vector<capture::CallRecord> before;
};

struct DiffOutcome {
    std::optional<Difference> difference;
    std::size_t callsAlike = 0; // the calls each build made alike, the host's among them
    std::size_t hostCalls = 0;  // of them, the host's calls
    // From a capture: the capture was refused part way ("FILE:LINE: ..."), or it ends early
    // (why, in words; both builds made their calls to its end).
    std::string captureError;
    std::string captureEndedWhy;
};

// Sets what came of each host call in two builds side by side, keeping only the calls the
// difference would show before it: its memory does not grow with the number of calls.
class BuildComparison {
public:
    explicit BuildComparison(std::size_t contextCalls) : recent_(contextCalls) {}

    // The calls that came of one host call in each build. Counts the calls alike; false, with
    // the outcome's difference set, where they part.
    bool compare(const std::vector<capture::CallRecord>& a,
                 const std::vector<capture::CallRecord>& b, const std::string& during);
    const DiffOutcome& outcome() const { return outcome_; }
    DiffOutcome take() { return std::move(outcome_); }

private:
    RecentCalls recent_; // the latest calls alike
    DiffOutcome outcome_;
};

// The capture's host calls, each command answered from the capture in both builds, as the
// capture is read.
DiffOutcome diffFromCapture(capture::EventReader& events, const ScriptLibrary& a,
                            const ScriptLibrary& b, std::size_t contextCalls);

// Random events of the storms, planned from what build a set up on its host and made to both,
// each build answered by an emulated host of its own serving the facility as each stretch of
// the storm varies it (storm_diff.h, which also shortens a difference).
DiffOutcome diffFromRandomEvents(const ScriptLibrary& a, const ScriptLibrary& b,
                                 const Facility& facility, const std::string& panelDirectory,
                                 std::uint64_t seed, int events, std::size_t contextCalls);

void printDifference(std::ostream& out, const std::string& nameA, const std::string& nameB,
                     const Difference& difference);

} // namespace panelhost
