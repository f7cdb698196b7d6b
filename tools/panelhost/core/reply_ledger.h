// Accounts for every reply buffer the host gives the script, by the reply rules: which replies
// come back with type 5 and by when, which never do, and which come back even when null. Every
// breach it finds is one of the hand-back rule, worded for the command it concerns.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reply_rules.h"

namespace panelhost {

class ReplyLedger {
public:
    // A new command arrives: the replies still owed are overdue. One message per such reply.
    std::vector<std::string> nextCommand();

    // Gives out a reply for command: a buffer of its own for a text, or null.
    char* issue(std::string_view command, ReplyRule rule, const std::optional<std::string>& text);

    struct HandBack {
        std::string description; // for the traffic log
        std::optional<std::string> violation;
    };
    // The script handed pointer back with type 5. A buffer handed back is overwritten, so that a
    // script that reads it afterwards reads no text.
    HandBack handBack(const char* pointer);

    // The buffers the script is done with (handed back, or given for a call that has returned)
    // hold what the host overwrote them with until they are released; one that no longer does
    // was written by the script after it gave it up. One message per such buffer, each once:
    // of the buffers given up since the last look, or with all of every buffer still kept (at
    // the end of the session). A buffer released meanwhile was looked at on its way out.
    std::vector<std::string> writtenAfterGivenUp(bool all = false);

    // The script's call has returned: every reply it got must be accounted for. One message per
    // reply that was not handed back.
    std::vector<std::string> closeCall();

    std::size_t outstanding() const { return outstanding_.size() + owedNulls_.size(); }

private:
    enum class State { Kept, Returned, Overdue, OverdueAtReturn };
    struct Reply {
        std::string command;
        std::unique_ptr<char[]> buffer;
        std::size_t size = 0;
        State state = State::Kept;
        bool overwritten = false; // holds the host's filler since the script gave it up
    };
    std::map<const char*, Reply> outstanding_; // owed, in the running call
    std::vector<Reply> keptThisCall_;          // never handed back; released after the call
    std::deque<std::string> owedNulls_;        // RN commands whose null reply is owed
    int overdueNulls_ = 0;
    // Buffers stay allocated a while after they are done with, so that a late or second
    // hand-back still names its command and no new reply can take the same address meanwhile.
    std::deque<Reply> retired_;
    static constexpr std::size_t retiredCapacity = 4096;
    std::size_t unlooked_ = 0; // the newest buffers of retired_ given up since the last look
    std::vector<std::string> written_; // found as their buffers went

    std::vector<std::string> overdue(State state);
    void retire(Reply reply);
    Reply* findRetired(const char* pointer);
    static void overwrite(Reply& reply);
    static std::optional<std::string> writtenInto(Reply& reply);
};

} // namespace panelhost
