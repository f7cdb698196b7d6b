#include "reply_rules.h"

#include "command_table.h"

namespace panelhost {

ReplyRule replyRule(std::string_view word) {
    const CommandSpec* spec = findCommand(word);
    return spec ? spec->reply : ReplyRule::NoReply;
}

bool owedBack(ReplyRule rule, bool nonNull) {
    return rule == ReplyRule::HandBackAlways || (rule == ReplyRule::HandBackIfNotNull && nonNull);
}

} // namespace panelhost
