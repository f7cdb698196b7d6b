// What the emulated host found wrong. Errors break the channel contract or the panel's set-up
// and fail a scripted run; warnings name things a real host would quietly ignore.
#pragma once

#include <cstdint>
#include <string>

namespace panelhost {

enum class Severity { Warning, Error };

struct Problem {
    Severity severity = Severity::Error;
    std::string message;
    std::string cause;            // the command text or host call that caused it
    std::uint64_t trafficSeq = 0; // the traffic entry of that call (0 when none)
};

std::string formatProblem(const Problem& problem);

} // namespace panelhost
