/*
 * Gives a failure its short name: that of the broken rule, or, where no rule was broken, that of
 * how the check ended.
 */
#include "checks/findings.h"

namespace panelhost::validate {

const char* failureKindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::Rule:
        return "rule";
    case FailureKind::Crash:
        return "crash";
    case FailureKind::Timeout:
        return "timeout";
    case FailureKind::Exit:
        return "exit";
    case FailureKind::Setup:
        return "setup";
    }
    return "?";
}

std::string Failure::type() const {
    return kind == FailureKind::Rule ? ruleName(rule) : failureKindName(kind);
}

} // namespace panelhost::validate
