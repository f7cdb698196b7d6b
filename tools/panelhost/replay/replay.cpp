/*
 * Steps through a capture one event at a time, has a player make the host's call on the build, and
 * sets the player's records beside the captured lines in order. The first pair that differs ends
 * the run and becomes the divergence. How the capture itself ended is looked at when no divergence
 * was found.
 */
#include "replay.h"

#include "capture_format.h"
#include "capture_player.h"
#include "recent_calls.h"

namespace panelhost {
namespace {

using capture::CallRecord;

// What a captured line says was there, where nothing came.
std::string nothingFor(const CallRecord& captured) {
    return captured.call() == capture::Call::Return ? "the call returned null"
           : captured.direction == capture::Direction::HostToScript
               ? "the call was not made"
               : "nothing more: the call returned";
}

std::string directoryOf(const capture::Event& load) {
    const auto* l = load.call.as<capture::Load>();
    return l != nullptr && !l->directory.null ? l->directory.bytes : std::string();
}

} // namespace

ReplayOutcome replayCapture(capture::EventReader& events, const ScriptLibrary& library,
                            std::size_t contextCalls) {
    ReplayOutcome outcome;
    capture::Event event;
    // The first event has to be read before the player exists, because the player's panel
    // directory comes from it.
    if (!events.next(event)) {
        outcome.captureError = events.error();
        return outcome;
    }
    {
        CapturePlayer player(events.file(), directoryOf(event), library);
        CallMatcher matcher;
        RecentCalls recent(contextCalls);
        // Points into event, which the next read refills, so it is rebuilt each round. A host call
        // with two commands and a return line gives four entries: the call, the commands, the
        // return.
        std::vector<const CallRecord*> expected;
        do {
            expected.assign(1, &event.call);
            for (const CallRecord& call : event.calls) {
                expected.push_back(&call);
            }
            if (event.returned) {
                expected.push_back(&event.result);
            }
            player.clearRecords();
            player.play(event);
            const std::size_t came = player.records().size();
            // Running to the longer of the two lists lets a surplus on either side show. With
            // three lines expected and four that came, the last round has no captured line. One of
            // the two pointers is non-null in each round, so nothingFor below gets a captured line
            // whenever seen is null.
            for (std::size_t i = 0; i < std::max(expected.size(), came); ++i) {
                const CallRecord* there = i < expected.size() ? expected[i] : nullptr;
                const CallRecord* seen = i < came ? &player.records()[i] : nullptr;
                if (there != nullptr && seen != nullptr && matcher.matches(*there, *seen)) {
                    // A return line is part of its call.
                    const bool call = there->call() != capture::Call::Return;
                    outcome.callsReplayed += call ? 1 : 0;
                    outcome.hostCalls +=
                        call && there->direction == capture::Direction::HostToScript ? 1 : 0;
                    recent.add(*there);
                    continue;
                }
                if (there == nullptr && event.cut) {
                    // The capture ends in this call: what the build made past it is not known.
                    break;
                }
                Divergence d;
                // A surplus call has no captured line of its own, so the event's end line stands
                // for it.
                d.line = there != nullptr ? there->lineNumber : event.endLine;
                d.captured = there != nullptr ? capture::describe(*there)
                                              : "nothing more: the call returned";
                d.came = seen != nullptr ? capture::describe(*seen) : nothingFor(*there);
                d.before = recent.inOrder();
                outcome.divergence = std::move(d);
                break;
            }
        } while (!outcome.divergence && events.next(event));
        if (!outcome.divergence) {
            if (events.failed()) {
                outcome.captureError = events.error();
            } else if (events.endedEarly()) {
                outcome.captureEnded = true;
                outcome.endLine = events.reader().lineNumber();
                outcome.endedWhy = events.endedEarlyWhy();
            }
        }
        // Taken before the player goes out of scope, and after a divergence too.
        outcome.notes = player.notes();
        outcome.breaches = player.breaches();
    }
    return outcome;
}

void printDivergence(std::ostream& out, const std::string& file, const Divergence& divergence) {
    out << file << ":" << divergence.line << ": the build leaves the capture here\n"
        << "  captured: " << divergence.captured << "\n"
        << "  came:     " << divergence.came << "\n";
    if (!divergence.before.empty()) {
        out << "  the calls before it, which came alike:\n";
        for (const CallRecord& l : divergence.before) {
            out << "    " << file << ":" << l.lineNumber << "  " << capture::describe(l) << "\n";
        }
    }
}

} // namespace panelhost
