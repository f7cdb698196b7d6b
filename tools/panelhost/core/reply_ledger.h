// Accounts for every reply buffer the host gives the script: which replies come back with
// type 5, which never do, and which must come back even when null.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelhost {

enum class ReplyRule {
    NeverHandedBack,   // PS, PI, PR: read for null only; the host keeps them
    HandBackIfNotNull, // SD, XI, TG
    HandBackAlways,    // RN: null included
    NoReply,           // every other command: the reply is null
};

ReplyRule replyRule(const std::string& word);

class ReplyLedger {
public:
    // Gives out a reply for command (a buffer of its own, or null for no text).
    char* issue(const std::string& command, ReplyRule rule, const std::optional<std::string>& text);

    struct HandBack {
        std::string description; // for the traffic log
        std::optional<std::string> violation;
    };
    // The script handed pointer back with type 5.
    HandBack handBack(const char* pointer);

    // The script's call has returned: every reply it got must be accounted for. Returns one
    // message per reply that was not handed back, naming its command.
    std::vector<std::string> closeCall();

    std::size_t outstanding() const { return outstanding_.size() + pendingNull_.size(); }

private:
    enum class State { Outstanding, Kept, Returned, Abandoned };
    struct Reply {
        std::string command;
        std::unique_ptr<char[]> buffer;
        State state;
    };
    std::map<const char*, Reply> outstanding_;
    std::vector<Reply> keptThisCall_;
    std::deque<std::string> pendingNull_;
    // Buffers of ended calls stay allocated for a while, so that a late or second hand-back
    // still names its command and no new reply can take the same address meanwhile.
    std::deque<Reply> retired_;
    static constexpr std::size_t retiredCapacity = 512;

    void retire(Reply reply);
    Reply* findRetired(const char* pointer);
};

} // namespace panelhost
