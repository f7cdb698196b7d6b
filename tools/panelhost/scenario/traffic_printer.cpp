#include "traffic_printer.h"

namespace panelhost {

void TrafficPrinter::beginGroup() {
    counts_.clear();
    calls_ = 0;
}

void TrafficPrinter::endGroup() {
    if (mode_ != LogMode::Brief || calls_ == 0) {
        return;
    }
    std::string line;
    for (const auto& [what, n] : counts_) {
        line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    }
    out_ << "          (" << calls_ << " calls: " << line << ")\n";
    beginGroup();
}

void TrafficPrinter::traffic(const TrafficEntry& entry) {
    if (mode_ == LogMode::Full) {
        out_ << formatTraffic(entry) << "\n";
        return;
    }
    ++calls_;
    std::string what;
    if (entry.direction == Direction::ScriptToHost) {
        what = entry.type == 0 ? entry.text.substr(0, 2) : entry.type == 5 ? "hand-backs" : "other";
    } else {
        switch (entry.type) {
        case 1:
            what = "revertives";
            break;
        case 2:
            what = "presses";
            break;
        case 3:
            what = "parent commands";
            break;
        case 4:
            what = "ticks";
            break;
        default:
            what = "host calls";
        }
    }
    ++counts_[what];
}

void TrafficPrinter::problem(const Problem& problem) {
    (problem.severity == Severity::Error ? errors_ : warnings_)++;
    err_ << (location_.empty() ? "" : location_ + ": ") << formatProblem(problem) << "\n";
}

} // namespace panelhost
