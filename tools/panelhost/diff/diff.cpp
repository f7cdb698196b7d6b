#include "diff.h"

#include <algorithm>

#include "capture_format.h"
#include "capture_player.h"

namespace panelhost {

bool BuildComparison::compare(const std::vector<capture::CallRecord>& a,
                              const std::vector<capture::CallRecord>& b,
                              const std::string& during) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const capture::CallRecord* x = i < a.size() ? &a[i] : nullptr;
        const capture::CallRecord* y = i < b.size() ? &b[i] : nullptr;
        if (x != nullptr && y != nullptr && capture::sameCall(*x, *y)) {
            // A return is part of its call.
            const bool call = x->call() != capture::Call::Return;
            outcome_.callsAlike += call ? 1 : 0;
            outcome_.hostCalls += call && x->direction == capture::Direction::HostToScript ? 1 : 0;
            recent_.add(*x);
            continue;
        }
        Difference d;
        if (x != nullptr) {
            d.a = *x;
        }
        if (y != nullptr) {
            d.b = *y;
        }
        d.during = during;
        d.before = recent_.inOrder();
        outcome_.difference = std::move(d);
        return false;
    }
    return true;
}

DiffOutcome diffFromCapture(capture::EventReader& events, const ScriptLibrary& a,
                            const ScriptLibrary& b, std::size_t contextCalls) {
    BuildComparison comparison(contextCalls);
    capture::Event event;
    if (!events.next(event)) {
        DiffOutcome outcome;
        outcome.captureError = events.error();
        return outcome;
    }
    const auto* load = event.call.as<capture::Load>();
    const std::string directory =
        load != nullptr && !load->directory.null ? load->directory.bytes : std::string();
    {
        CapturePlayer first(events.file(), directory, a);
        CapturePlayer second(events.file(), directory, b);
        do {
            first.clearRecords();
            second.clearRecords();
            first.play(event);
            second.play(event);
            const std::string during = capture::describe(event.call) + " (" + events.file() + ":" +
                                       std::to_string(event.call.lineNumber) + ")";
            if (!comparison.compare(first.records(), second.records(), during)) {
                break;
            }
        } while (events.next(event));
    }
    DiffOutcome outcome = comparison.take();
    if (!outcome.difference) {
        outcome.captureError = events.error();
        if (outcome.captureError.empty() && events.endedEarly()) {
            outcome.captureEndedWhy = events.endedEarlyWhy();
        }
    }
    return outcome;
}

void printDifference(std::ostream& out, const std::string& nameA, const std::string& nameB,
                     const Difference& difference) {
    auto shown = [](const std::optional<capture::CallRecord>& line) {
        return line ? capture::describe(*line) : std::string("nothing more: the call returned");
    };
    const std::size_t width = std::max(nameA.size(), nameB.size());
    out << "the builds differ in " << difference.during << "\n"
        << "  " << nameA << ":" << std::string(width - nameA.size() + 1, ' ') << shown(difference.a)
        << "\n"
        << "  " << nameB << ":" << std::string(width - nameB.size() + 1, ' ') << shown(difference.b)
        << "\n";
    if (!difference.before.empty()) {
        out << "  the calls before it, alike in both:\n";
        for (const capture::CallRecord& line : difference.before) {
            out << "    " << capture::describe(line) << "\n";
        }
    }
}

} // namespace panelhost
