# Faults of the emulator's judge of the calls, each a statement changed as a slip would change
# it, and the row of its tests that must fail on it: judge_fault(NAME FILE path FROM text TO text
# WHAT text CATCHES Instance/Suite.Test/Row).

judge_fault(reserved_first_uncompared FILE tools/panelhost/core/script_call.cpp
    FROM "        for (std::size_t i = 0; i < count_; ++i) {"
    TO   "        for (std::size_t i = 1; i < count_; ++i) {"
    WHAT "the first reserved field of a record is not compared after a call"
    CATCHES Calls/Judge.NamesTheRuleEachCallBreaks/WritesAReservedByteOfAPress)
judge_fault(kept_reply_open FILE tools/panelhost/core/contract/reply_ledger.cpp
    FROM "    if (reply.state == State::Returned || reply.state == State::Kept) {\n        overwrite(reply);"
    TO   "    if (reply.state == State::Returned) {\n        overwrite(reply);"
    WHAT "a reply that is never handed back stays as it was once its call returns"
    CATCHES Calls/Judge.NamesTheRuleEachCallBreaks/WritesIntoAReplyAfterItsCall)
