#include "problems.h"

#include "quote.h"

namespace panelhost {
namespace {

// The cause is what the script sent, which may be long.
constexpr std::size_t causeShown = 160;

} // namespace

std::string formatProblem(const Problem& problem) {
    std::string s = problem.severity == Severity::Error ? "error: " : "warning: ";
    s += problem.message;
    if (!problem.cause.empty()) {
        s += " [" + printable(problem.cause, causeShown) + "]";
    }
    s += " (" + std::string(ruleName(problem.rule)) + ")";
    return s;
}

} // namespace panelhost
