// What a strictness level (1 to 10) asks of a run, made from the level in this one place: how
// many events the storms and the short exercises deliver, how many objects and rounds the
// contract checks go through, how long the idle windows and one event may take, which warnings
// fail, and which checks run. `panelhost validate --list` prints it.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "checks/rule_set.h"

namespace panelhost::validate {

constexpr int lowestStrictness = 1;
constexpr int highestStrictness = 10;
constexpr int defaultStrictness = 5;

// A whole check may take this many times the time of one event.
constexpr int totalLimitFactor = 20;

struct Strictness {
    int level = defaultStrictness;
    int stormEvents = 0;    // random events of each storm
    int exerciseEvents = 0; // events a contract check delivers between its own calls
    int teardownCycles = 0; // objects the teardown check creates and destroys
    int handBackCycles =
        0; // objects of the hand-backs check, all but the first with replies missing
    int lifecycleCycles = 0; // rounds of two objects each in storm-lifecycles
    int oddTypeRounds = 0;   // rounds of every odd type code
    int type5NullRounds = 0; // rounds of type 5 with null
    // How long the threads check watches for calls nobody asked for, while the object lives and
    // again after its destruction.
    std::chrono::milliseconds unsolicitedWindow{0};
    // How long one event may run before its check counts as hung, unless --timeout says.
    std::chrono::milliseconds eventTimeout{0};
    RuleSet failingWarnings = 0;      // rules that are warnings but fail at this level
    std::vector<std::string> leftOut; // the checks that do not run at this level

    static Strictness at(int level);

    // The severity a breach of the rule has at this level.
    Severity severity(Rule rule) const;
    bool runs(std::string_view check) const;
    // How long the check waits by design at this level, doing nothing: the runner starts the
    // checks that wait long first, so that their waits pass beside the other checks' work.
    std::chrono::milliseconds waits(std::string_view check) const;
};

// The level a check runs from: 1 for most.
int runsFrom(std::string_view check);

// What the level asks, one line per quantity, as --list prints it.
void printStrictness(std::ostream& out, const Strictness& strictness);

} // namespace panelhost::validate
