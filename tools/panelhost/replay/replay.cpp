#include "replay.h"

#include "capture_format.h"
#include "capture_player.h"

namespace panelhost {
namespace {

using capture::CallRecord;

// The capture's line after the last one of an event: where a call that came beyond it would
// stand.
int lineAfter(const capture::Capture& capture, const CallRecord* last) {
    const auto index = static_cast<std::size_t>(last - capture.lines.data()) + 1;
    return index < capture.lines.size() ? capture.lines[index].lineNumber : last->lineNumber + 1;
}

std::vector<const CallRecord*> linesBefore(const capture::Capture& capture, int line, std::size_t count) {
    std::vector<const CallRecord*> before;
    for (const CallRecord& l : capture.lines) {
        if (l.lineNumber >= line) {
            break;
        }
        before.push_back(&l);
    }
    if (before.size() > count) {
        before.erase(before.begin(), before.end() - static_cast<std::ptrdiff_t>(count));
    }
    return before;
}

// What a captured line says was there, where nothing came.
std::string nothingFor(const CallRecord& captured) {
    return captured.call() == capture::Call::Return ? "the call returned null"
           : captured.direction == capture::Direction::HostToScript
               ? "the call was not made"
               : "nothing more: the call returned";
}

} // namespace

ReplayOutcome replayCapture(const capture::Capture& capture,
                            const std::vector<capture::Event>& events, const ScriptLibrary& library,
                            std::size_t contextCalls) {
    ReplayOutcome outcome;
    {
        CapturePlayer player(capture, library);
        CallMatcher matcher;
        for (const capture::Event& event : events) {
            std::vector<const CallRecord*> expected{event.call};
            expected.insert(expected.end(), event.calls.begin(), event.calls.end());
            if (event.result != nullptr) {
                expected.push_back(event.result);
            }
            player.clearRecords();
            player.play(event);
            const std::size_t came = player.records().size();
            for (std::size_t i = 0; i < std::max(expected.size(), came); ++i) {
                const CallRecord* there = i < expected.size() ? expected[i] : nullptr;
                const CallRecord* seen = i < came ? &player.records()[i] : nullptr;
                if (there != nullptr && seen != nullptr && matcher.matches(*there, *seen)) {
                    // A return line is part of its call.
                    outcome.callsReplayed += there->call() == capture::Call::Return ? 0 : 1;
                    continue;
                }
                Divergence d;
                d.line = there != nullptr ? there->lineNumber : lineAfter(capture, expected.back());
                d.captured = there != nullptr ? capture::describe(*there)
                                              : "nothing more: the call returned";
                d.came = seen != nullptr ? capture::describe(*seen) : nothingFor(*there);
                d.before = linesBefore(capture, d.line, contextCalls);
                outcome.divergence = std::move(d);
                break;
            }
            if (outcome.divergence) {
                break;
            }
        }
        outcome.notes = player.notes();
        outcome.breaches = player.breaches();
    }
    return outcome;
}

void printDivergence(std::ostream& out, const capture::Capture& capture,
                     const Divergence& divergence) {
    out << capture.file << ":" << divergence.line << ": the build leaves the capture here\n"
        << "  captured: " << divergence.captured << "\n"
        << "  came:     " << divergence.came << "\n";
    if (!divergence.before.empty()) {
        out << "  the calls before it, which came alike:\n";
        for (const CallRecord* l : divergence.before) {
            out << "    " << capture.file << ":" << l->lineNumber << "  " << capture::describe(*l)
                << "\n";
        }
    }
}

} // namespace panelhost
