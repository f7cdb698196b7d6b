// Prints the traffic as it happens: every call (full), one summary line per group of calls
// (brief), or nothing (off). Problems are printed in every mode, with a location prefix, each a
// few times and a bounded number of different ones; the session counts them all.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "scenario.h"
#include "state_observer.h"

namespace panelhost {

class TrafficPrinter : public StateObserver {
public:
    TrafficPrinter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    void setMode(LogMode mode) { mode_ = mode; }
    LogMode mode() const { return mode_; }
    // Where problems are said to happen, as "demo.scn:12" or "start-up".
    void setLocation(std::string location) { location_ = std::move(location); }
    // Brief mode prints the counts of the calls since beginGroup at endGroup.
    void beginGroup();
    void endGroup(const std::string& label = "");

    void traffic(const CallRecord& record) override;
    void problem(const Problem& problem) override;

    // Prints how many problems were held back: repeats of one already printed, and the rest.
    void printHeldBack();

private:
    std::ostream& out_;
    std::ostream& err_;
    LogMode mode_ = LogMode::Full;
    std::string location_;
    std::map<std::string, int> counts_;
    int calls_ = 0;
    std::map<std::string, int> seen_; // problem message -> times reported, for the first few
    ProblemCounts unshown_;           // problems past those, counted
};

} // namespace panelhost
