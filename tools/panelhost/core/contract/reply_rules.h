// Which replies of the host come back: the script hands some back with type 5 once it has read
// them, and never hands back the others.
#pragma once

#include <string_view>

namespace panelhost {

enum class ReplyRule {
    NeverHandedBack,   // PS, PI, PR: read for null only; the host keeps them
    HandBackIfNotNull, // SD, XI, TG
    HandBackAlways,    // RN: null included
    NoReply,           // every other command: the script ignores whatever comes back
};

// The rule of a command word ("SD").
ReplyRule replyRule(std::string_view word);

// Whether the script owes the host a reply of this rule back, non-null or null.
bool owedBack(ReplyRule rule, bool nonNull);

} // namespace panelhost
