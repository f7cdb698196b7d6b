#include "problems.h"

namespace panelhost {

std::string formatProblem(const Problem& problem) {
    std::string s = problem.severity == Severity::Error ? "error: " : "warning: ";
    s += problem.message;
    if (!problem.cause.empty()) {
        s += " [" + problem.cause + "]";
    }
    s += " (" + std::string(ruleName(problem.rule)) + ")";
    return s;
}

} // namespace panelhost
