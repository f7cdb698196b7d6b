// What a check finds: failures (a breach of a rule, or an end of the check that breaks none),
// warnings, and the slowest calls into the library.
#pragma once

#include <cstdint>
#include <string>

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

} // namespace panelhost::validate
