#include "reply_rules.h"

namespace panelhost {

ReplyRule replyRule(std::string_view word) {
    if (word == "PS" || word == "PI" || word == "PR") {
        return ReplyRule::NeverHandedBack;
    }
    if (word == "SD" || word == "XI" || word == "TG") {
        return ReplyRule::HandBackIfNotNull;
    }
    if (word == "RN") {
        return ReplyRule::HandBackAlways;
    }
    return ReplyRule::NoReply;
}

bool owedBack(ReplyRule rule, bool nonNull) {
    return rule == ReplyRule::HandBackAlways || (rule == ReplyRule::HandBackIfNotNull && nonNull);
}

} // namespace panelhost
