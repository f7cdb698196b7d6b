/*
 * Takes a word's reply rule from the command table, and decides from it whether a reply is owed
 * back.
 */
#include "reply_rules.h"

#include "command_table.h"

namespace panelhost {

ReplyRule replyRule(std::string_view word) {
    const CommandRow* row = findCommand(word);
    return row ? row->reply : ReplyRule::NoReply;
}

bool owedBack(ReplyRule rule, bool nonNull) {
    return rule == ReplyRule::HandBackAlways || (rule == ReplyRule::HandBackIfNotNull && nonNull);
}

} // namespace panelhost
