// What a check's process tells its runner: one JSON object per line on the result channel (a
// failure, a note, one of the slowest calls, the end), so that what a check found before a crash
// is read back whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules.h"

namespace panelhost::validate {

// Why a check failed: a breach of a rule, or an end of the check's process that breaks none.
enum class FailureKind {
    Rule,    // a rule of the contract was broken; see Failure::rule
    Crash,   // the process died of a signal, or a sanitizer stopped it
    Timeout, // an event, or the whole check, ran past its time limit
    Exit,    // the process ended in the middle of the check
    Setup,   // the check could not get as far as its own rule
};

const char* failureKindName(FailureKind kind);

// A finding: a failure, or with Severity::Warning one that is only suspicious (shown, and
// failing the run only when warnings are to).
struct Failure {
    std::int64_t event = -1; // -1: not tied to one event
    std::string what;        // the event's description
    FailureKind kind = FailureKind::Rule;
    Rule rule = Rule::Commands; // for FailureKind::Rule
    std::string message;
    Severity severity = Severity::Error;

    // The rule's name, or the kind's for a failure that breaks no rule.
    std::string type() const;
};

struct SlowCall {
    std::int64_t micros = 0;
    std::int64_t event = -1;
    std::string what;
};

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
