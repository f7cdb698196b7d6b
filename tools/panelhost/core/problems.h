// What the emulated host found wrong, each finding carrying the rule it breaks. Errors break the
// channel's contract or the panel's set-up and fail a scripted run; warnings name things a real
// host would quietly ignore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules.h"

namespace panelhost {

struct Problem {
    Rule rule = Rule::HostFailure;
    Severity severity = Severity::Error; // the rule's
    std::string message;
    std::string cause;            // the command text or host call that caused it
    std::uint64_t trafficSeq = 0; // the traffic entry of that call (0 when none)
};

// "error: MESSAGE [CAUSE] (RULE)".
std::string formatProblem(const Problem& problem);

// How many problems of each severity were found.
struct ProblemCounts {
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

} // namespace panelhost
