// A set of the rulebook's rules, as a check enforces them and a strictness turns warnings into
// failures.
#pragma once

#include <cstdint>

#include "rules.h"

namespace panelhost::validate {

using RuleSet = std::uint32_t;
static_assert(static_cast<int>(Rule::Count) <= 32, "a rule set holds every rule");

constexpr RuleSet ruleBit(Rule rule) {
    return RuleSet{1} << static_cast<int>(rule);
}

// The rules of the channel's contract; the rules of the host's set-up are never a check's.
inline RuleSet contractRules() {
    RuleSet rules = 0;
    for (int r = 0; r < static_cast<int>(Rule::Count); ++r) {
        if (contractRule(static_cast<Rule>(r))) {
            rules |= ruleBit(static_cast<Rule>(r));
        }
    }
    return rules;
}

} // namespace panelhost::validate
