#include "diff.h"

#include <algorithm>

#include "capture_player.h"

namespace panelhost {

bool compareCalls(const std::vector<capture::Line>& a, std::size_t fromA,
                  const std::vector<capture::Line>& b, std::size_t fromB, const std::string& during,
                  std::size_t contextCalls, DiffOutcome& outcome) {
    const std::size_t n = std::max(a.size() - fromA, b.size() - fromB);
    for (std::size_t i = 0; i < n; ++i) {
        const capture::Line* x = fromA + i < a.size() ? &a[fromA + i] : nullptr;
        const capture::Line* y = fromB + i < b.size() ? &b[fromB + i] : nullptr;
        if (x != nullptr && y != nullptr && capture::sameCall(*x, *y)) {
            ++outcome.callsAlike;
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
        const std::size_t end = fromA + i;
        const std::size_t begin = end > contextCalls ? end - contextCalls : 0;
        d.before.assign(a.begin() + static_cast<std::ptrdiff_t>(begin),
                        a.begin() + static_cast<std::ptrdiff_t>(end));
        outcome.difference = std::move(d);
        return false;
    }
    return true;
}

DiffOutcome diffFromCapture(const capture::Capture& capture,
                            const std::vector<capture::Event>& events, const ScriptLibrary& a,
                            const ScriptLibrary& b, std::size_t contextCalls) {
    DiffOutcome outcome;
    CapturePlayer first(capture, a);
    CapturePlayer second(capture, b);
    for (const capture::Event& event : events) {
        const std::size_t markA = first.lines().size();
        const std::size_t markB = second.lines().size();
        first.play(event);
        second.play(event);
        const std::string during = capture::describe(*event.call) + " (" + capture.file + ":" +
                                   std::to_string(event.call->lineNumber) + ")";
        if (!compareCalls(first.lines(), markA, second.lines(), markB, during, contextCalls,
                          outcome)) {
            break;
        }
    }
    return outcome;
}

void printDifference(std::ostream& out, const std::string& nameA, const std::string& nameB,
                     const Difference& difference) {
    auto shown = [](const std::optional<capture::Line>& line) {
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
        for (const capture::Line& line : difference.before) {
            out << "    " << capture::describe(line) << "\n";
        }
    }
}

} // namespace panelhost
