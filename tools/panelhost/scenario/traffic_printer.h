// Prints the traffic as it happens: every call (full), one summary line per group of calls
// (brief), or nothing (off). Problems are printed in every mode, with a location prefix, each a
// few times and a bounded number of different ones; the session counts them all.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "scenario.h"
#include "state_observer.h"

namespace panelhost {

class TrafficPrinter : public StateObserver {
public:
    TrafficPrinter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    void setMode(LogMode mode) { mode_ = mode; }
    LogMode mode() const { return mode_; }
    // Where problems are said to happen, as "demo.scn:12" (a place and a line) or "start-up"
    // (line 0). Made into a text only when a problem is printed.
    void setLocation(std::string_view place, std::size_t line = 0) {
        if (place != place_) {
            place_.assign(place);
        }
        line_ = line;
    }
    // The line within the place set last: a scenario's steps, one after the other.
    void setLine(std::size_t line) { line_ = line; }
    // Brief mode prints the counts of the calls since beginGroup at endGroup.
    void beginGroup() {
        if (calls_ != 0) {
            clearCounts();
        }
    }
    void endGroup() {
        if (mode_ == LogMode::Brief && calls_ != 0) {
            printCounts("");
        }
    }
    void endGroup(const std::string& label) {
        if (mode_ == LogMode::Brief && calls_ != 0) {
            printCounts(label);
        }
    }

    void traffic(const CallRecord& record) override;
    bool takesTraffic() const override { return mode_ != LogMode::Off; }
    void problem(const Problem& problem) override;

    // Prints how many problems were held back: repeats of one already printed, and the rest.
    void printHeldBack();

private:
    std::ostream& out_;
    std::ostream& err_;
    std::string location() const;
    void clearCounts();
    void printCounts(const std::string& label);

    LogMode mode_ = LogMode::Full;
    std::string place_;
    std::size_t line_ = 0;
    std::map<std::string, int> counts_;
    int calls_ = 0;
    std::map<std::string, int> seen_; // problem message -> times reported, for the first few
    ProblemCounts unshown_;           // problems past those, counted
};

} // namespace panelhost
