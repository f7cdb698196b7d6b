/*
 * Turns a strictness level into the quantities a run uses. Strictness::at() clamps the level and
 * fills in a Strictness; the other methods read only that object, so they agree with the level it
 * was made from. The table of first levels feeds both at(), which lists the checks left out, and
 * runsFrom(), which tells the level that printStrictness() shows beside them.
 */
#include "checks/strictness.h"

#include <algorithm>
#include <cstdio>

namespace panelhost::validate {
namespace {

// The checks that need a higher level than the first: the longest storms.
struct FirstLevel {
    const char* check;
    int level;
};
// A check missing from this table runs from the lowest level. At level 5, storm-mixed runs and
// storm-lifecycles is left out.
constexpr FirstLevel firstLevels[] = {{"storm-mixed", 3}, {"storm-lifecycles", 6}};

// Thousands of events at 1, hundreds of thousands at 10.
constexpr int stormEventsAt[] = {1000,  1800,  3200,  5800,   10000,
                                 20000, 35000, 60000, 110000, 200000};

// Two decimals: 400 ms becomes "0.40 s".
std::string seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(time.count()) / 1000.0);
    return text;
}

} // namespace

Strictness Strictness::at(int requested) {
    // The clamp keeps level - 1 a valid index into the ten entries of stormEventsAt: a request of
    // 0 counts as 1, one of 12 as 10.
    const int level = std::clamp(requested, lowestStrictness, highestStrictness);
    Strictness s;
    s.level = level;
    s.stormEvents = stormEventsAt[level - 1];
    s.exerciseEvents = 200 + 100 * level;
    // Whole-number division, so this grows every third level: 1 object at level 2, 2 at level 5, 4
    // at level 10.
    s.teardownCycles = 1 + level / 3;
    s.handBackCycles = 2 + level / 3;
    s.lifecycleCycles = 3 * level;
    s.oddTypeRounds = level;
    s.type5NullRounds = 20 * level;
    // 2 s at the default level, 0.4 s less per level below, 0.1 s more per level above.
    s.unsolicitedWindow =
        std::chrono::milliseconds(level <= 5 ? 400 * level : 2000 + 100 * (level - 5));
    // 10 s up to level 5, then 2 s more per level: 20 s at level 10.
    s.eventTimeout = std::chrono::seconds(level <= 5 ? 10 : 10 + 2 * (level - 5));
    // What is only suspicious in size or time fails at the highest level.
    if (level == highestStrictness) {
        s.failingWarnings = ruleBit(Rule::SlowCall) | ruleBit(Rule::LargeText);
    }
    for (const FirstLevel& first : firstLevels) {
        if (level < first.level) {
            s.leftOut.push_back(first.check);
        }
    }
    return s;
}

// A level can only raise a rule to an error; a rule outside failingWarnings keeps the severity of
// the rulebook.
Severity Strictness::severity(Rule rule) const {
    return (failingWarnings & ruleBit(rule)) != 0 ? Severity::Error : ruleSeverity(rule);
}

// The name must match exactly; a name that is not in leftOut, even an unknown one, counts as
// running.
bool Strictness::runs(std::string_view check) const {
    return std::find(leftOut.begin(), leftOut.end(), check) == leftOut.end();
}

std::chrono::milliseconds Strictness::waits(std::string_view check) const {
    // The threads check watches one window while its object lives and one after.
    return check == "threads" ? 2 * unsolicitedWindow : std::chrono::milliseconds(0);
}

int runsFrom(std::string_view check) {
    for (const FirstLevel& first : firstLevels) {
        if (check == first.check) {
            return first.level;
        }
    }
    return lowestStrictness;
}

void printStrictness(std::ostream& out, const Strictness& s) {
    // Pads the name to 22 characters so that the values line up in one column.
    auto line = [&out](const char* name, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "  %-22s", name);
        out << head << value << "\n";
    };
    out << "strictness " << s.level << " (--strictness " << lowestStrictness << " to "
        << highestStrictness << ", default " << defaultStrictness << "):\n";
    line("storms", std::to_string(s.stormEvents) + " random events each");
    line("contract checks", std::to_string(s.exerciseEvents) +
                                " events between their own calls (commands and parent-replies " +
                                std::to_string(2 * s.exerciseEvents) + ")");
    line("teardown", std::to_string(s.teardownCycles) + " objects");
    line("hand-backs", std::to_string(s.handBackCycles) + " objects");
    line("odd-type-codes", std::to_string(s.oddTypeRounds) + " rounds of every odd type code");
    line("type5-null", std::to_string(s.type5NullRounds) + " rounds");
    line("storm-lifecycles", std::to_string(s.lifecycleCycles) + " rounds of two objects");
    line("threads", seconds(s.unsolicitedWindow) + " idle while the object lives and " +
                        seconds(s.unsolicitedWindow) + " after its destruction");
    // At level 5 the whole check gets 20 times 10 s, printed as "200.00 s".
    line("one event", seconds(s.eventTimeout) + " before its check counts as hung; a whole check " +
                          seconds(s.eventTimeout * totalLimitFactor));
    std::string failing;
    for (int r = 0; r < static_cast<int>(Rule::Count); ++r) {
        if ((s.failingWarnings & ruleBit(static_cast<Rule>(r))) != 0) {
            failing += (failing.empty() ? "" : ", ") + std::string(ruleName(static_cast<Rule>(r)));
        }
    }
    line("warnings that fail", failing.empty() ? "none" : failing);
    std::string leftOut;
    for (const std::string& check : s.leftOut) {
        // At level 2 this builds "storm-mixed (from 3), storm-lifecycles (from 6)".
        leftOut += (leftOut.empty() ? "" : ", ") + check + " (from " +
                   std::to_string(runsFrom(check)) + ")";
    }
    line("checks left out", leftOut.empty() ? "none" : leftOut);
}

} // namespace panelhost::validate
