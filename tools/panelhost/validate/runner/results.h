// What a check's process tells its runner: one JSON object per line on the result channel (a
// failure, a note, one of the slowest calls, the end), so that what a check found before a crash
// is read back whole.
#pragma once

#include <string>
#include <vector>

#include "checks/findings.h"

namespace panelhost::validate {

// The lines, each ending in a line feed.
std::string failureRecord(const Failure& failure);
std::string noteRecord(const std::string& note);
std::string slowRecord(const SlowCall& call);
std::string endRecord();
// The check has nothing to hold this library to (what it needs is missing, and another check
// reports that): it counts as skipped, with the reason, unless it failed as well.
std::string skipRecord(const std::string& reason);

struct CheckRecords {
    std::vector<Failure> failures;
    std::vector<std::string> notes;
    std::vector<SlowCall> slowest;
    bool ended = false;  // the end record came
    std::string skipped; // the reason of a skip record
};

// Reads the records of a result channel; a line that is not one (cut off by a crash) is skipped.
CheckRecords readRecords(const std::string& text);

} // namespace panelhost::validate
