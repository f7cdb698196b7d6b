/*
 * Writes each call in full or tallies it for a one-line summary, and limits how often a problem is
 * printed. In brief mode the calls between beginGroup and endGroup add to a shared tally, which is
 * printed and then emptied. Problems take a separate path to the error stream in every mode, and
 * their totals last until printHeldBack reports what was suppressed.
 */
#include "traffic_printer.h"

#include "quote.h"

namespace panelhost {
namespace {

// One fault often repeats for every command of a loop: show it a few times, count the rest.
constexpr int timesShown = 3;
// Past this many different problems, the rest are only counted.
constexpr std::size_t problemsShown = 20;
// A problem line shows this much of a long message.
constexpr std::size_t lineShown = 600;

// What the brief counts of a host's calls into the script call them.
const char* hostCallCount(Call kind) {
    switch (kind) {
    case Call::Revertive:
        return "revertives";
    case Call::Press:
        return "presses";
    case Call::Parent:
        return "parent commands";
    case Call::Tick:
        return "ticks";
    default:
        return "host calls";
    }
}

} // namespace

void TrafficPrinter::clearCounts() {
    counts_.clear();
    calls_ = 0;
}

void TrafficPrinter::printCounts(const std::string& label) {
    // The map keeps its keys sorted, so the summary lists kinds in key order, not in order of
    // arrival.
    std::string line;
    for (const auto& [what, n] : counts_) {
        line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    }
    out_ << "          (" << (label.empty() ? "" : label + ": ") << calls_ << " calls: " << line
         << ")\n";
    clearCounts();
}

std::string TrafficPrinter::location() const {
    return line_ == 0 ? place_ : place_ + ":" + std::to_string(line_);
}

void TrafficPrinter::traffic(const CallRecord& record) {
    if (mode_ == LogMode::Off) {
        return;
    }
    if (mode_ == LogMode::Full) {
        out_ << formatTraffic(record) << "\n";
        return;
    }
    const Call kind = record.call();
    // Returning before the count rises leaves a group of only such calls at zero, and endGroup
    // then prints no line for it.
    if (kind == Call::Load || kind == Call::Destroy) {
        return; // the export call or the destruction, no callback
    }
    ++calls_;
    std::string what;
    if (record.direction == Direction::ScriptToHost) {
        const auto* command = record.as<capture::Command>();
        // Commands are tallied by the first two bytes of their text, so "AB-1" and "AB-2" would
        // both count under "AB".
        what = command != nullptr
                   ? (command->text.null ? trafficText(record) : command->text.bytes).substr(0, 2)
               : kind == Call::HandBack ? "hand-backs"
                                        : "other";
    } else {
        what = hostCallCount(kind);
    }
    ++counts_[what];
}

void TrafficPrinter::problem(const Problem& problem) {
    // The key leaves the last two fields blank, so problems differing only there count as repeats
    // of one.
    const std::string message = printable(
        formatProblem({problem.rule, problem.severity, problem.message, "", 0}), lineShown);
    auto seen = seen_.find(message);
    if (seen == seen_.end()) {
        if (seen_.size() >= problemsShown) {
            // No entry is made in seen_, which keeps the map bounded; a repeat of such a problem
            // is therefore counted again each time.
            ++(problem.severity == Severity::Error ? unshown_.errors : unshown_.warnings);
            if (unshown_.errors + unshown_.warnings == 1) {
                err_ << "  (more than " << problemsShown
                     << " different problems: the rest are counted, not shown)\n";
            }
            return;
        }
        seen = seen_.emplace(message, 0).first;
    }
    const int n = ++seen->second;
    if (n <= timesShown) {
        err_ << (place_.empty() ? "" : location() + ": ")
             << printable(formatProblem(problem), lineShown) << "\n";
    }
    if (n == timesShown) {
        err_ << "  (further repeats of this problem are counted, not shown)\n";
    }
}

void TrafficPrinter::printHeldBack() {
    for (const auto& [message, n] : seen_) {
        // Seven reports of one problem print three times above, then "4 more times" here.
        if (n > timesShown) {
            err_ << n - timesShown << " more times: " << message << "\n";
        }
    }
    if (unshown_.errors + unshown_.warnings > 0) {
        err_ << unshown_.errors + unshown_.warnings << " more problems not shown ("
             << unshown_.errors << " errors, " << unshown_.warnings << " warnings)\n";
    }
}

} // namespace panelhost
