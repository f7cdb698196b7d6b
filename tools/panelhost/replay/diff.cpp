/*
 * Walks the records of two builds in step and stops at the first pair that is not the same call.
 * For a capture, each event is played to both builds and compared before the next one is played,
 * so a difference is placed at the host call that brought it out. The count of like calls and the
 * latest like records carry over from one comparison to the next.
 */
#include "diff.h"

#include <algorithm>

#include "capture_format.h"
#include "capture_player.h"

namespace panelhost {

bool BuildComparison::compare(const std::vector<capture::CallRecord>& a,
                              const std::vector<capture::CallRecord>& b,
                              const std::string& during) {
    // The longer list sets the count: with 3 records against 2, the third is paired with null and
    // is a difference.
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const capture::CallRecord* x = i < a.size() ? &a[i] : nullptr;
        const capture::CallRecord* y = i < b.size() ? &b[i] : nullptr;
        if (x != nullptr && y != nullptr && capture::sameCall(*x, *y)) {
            // A return is part of its call.
            outcome_.callsAlike += x->call() == capture::Call::Return ? 0 : 1;
            // With a context of 2, the third like record pushes out the first. A context of 0 must
            // skip this block, since the size would equal it and the pop would hit an empty queue.
            if (context_ > 0) {
                if (recent_.size() == context_) {
                    recent_.pop_front();
                }
                recent_.push_back(*x);
            }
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
        d.before.assign(recent_.begin(), recent_.end());
        outcome_.difference = std::move(d);
        return false;
    }
    return true;
}

DiffOutcome diffFromCapture(const capture::Capture& capture,
                            const std::vector<capture::Event>& events, const ScriptLibrary& a,
                            const ScriptLibrary& b, std::size_t contextCalls) {
    BuildComparison comparison(contextCalls);
    CapturePlayer first(capture, a);
    CapturePlayer second(capture, b);
    for (const capture::Event& event : events) {
        first.clearRecords();
        second.clearRecords();
        first.play(event);
        second.play(event);
        const std::string during = capture::describe(*event.call) + " (" + capture.file + ":" +
                                   std::to_string(event.call->lineNumber) + ")";
        if (!comparison.compare(first.records(), second.records(), during)) {
            break;
        }
    }
    return comparison.take();
}

void printDifference(std::ostream& out, const std::string& nameA, const std::string& nameB,
                     const Difference& difference) {
    auto shown = [](const std::optional<capture::CallRecord>& line) {
        return line ? capture::describe(*line) : std::string("nothing more: the call returned");
    };
    // Pads the shorter name so that both texts start in one column: names of 5 and 10 characters
    // get 6 spaces and 1.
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
