// Accounts for every reply buffer a host gives the script, by the reply rules: which replies
// come back with type 5 and by when, which never do, and which come back even when null. Every
// host in the tree keeps its replies here (the emulated host, the tests' host, the fuzz host);
// each breach it finds is one of the hand-back rule, naming the command whose reply it concerns.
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

// One breach of the hand-back rule.
struct HandBackBreach {
    enum class Kind {
        NotHandedBack,     // a reply owed back was not handed back by the next command, or by
                           // the return of the call that got it
        NullNotHandedBack, // the same for a null reply that is handed back all the same (RN)
        NeverHandedBack,   // a reply that never comes back came back
        SecondTime,        // a reply came back a second time
        AfterNextCommand,  // a reply came back after the next command
        AfterReturn,       // a reply came back after the call that got it had returned
        LateNull,          // a null reply came back after it was overdue
        UnowedNull,        // null came back when no null reply was owed
        Unknown,           // a pointer that was never a reply came back
    };
    Kind kind;
    std::string command; // whose reply; empty for the last three
};

// The breach in the words of the emulator's problems: "the reply of SD 'x' was not handed back".
std::string describe(const HandBackBreach& breach);

// A reply buffer the script wrote into after it gave it up: after handing it back, or, for a
// reply that is never handed back, after the call it came in returned.
struct WrittenReply {
    std::string command; // whose reply
    bool handedBack;     // else: its call had returned
    std::size_t first;   // the first and the last byte that changed, of the buffer's size
    std::size_t last;
    std::size_t size;
};

// In the words of the emulator's problems: "wrote into the reply of SD 'x' after handing it back:
// byte 0 of its 5 changed".
std::string describe(const WrittenReply& written);

class ReplyLedger {
public:
    // What becomes of a buffer once it is handed back: overwritten, so that a script that reads
    // it afterwards reads no text; or, for a host in a test, poisoned as well under
    // AddressSanitizer, so that the read is a finding at once.
    enum class Returned { Overwritten, Poisoned };

    explicit ReplyLedger(Returned returned = Returned::Overwritten) : returned_(returned) {}
    ~ReplyLedger();
    ReplyLedger(const ReplyLedger&) = delete;
    ReplyLedger& operator=(const ReplyLedger&) = delete;

    // A new command arrives: the replies still owed are overdue, one breach each.
    std::vector<HandBackBreach> nextCommand();

    // Gives out a reply for command: a buffer of its own for a text, or null.
    char* issue(std::string_view command, ReplyRule rule, const std::optional<std::string>& text);

    // The script handed pointer back with type 5.
    std::optional<HandBackBreach> handBack(const char* pointer);

    // The script's call has returned: every reply it got must be accounted for, one breach for
    // each reply it kept.
    std::vector<HandBackBreach> closeCall();
    // Whether the running call got replies that closeCall accounts for.
    bool callHasReplies() const { return owesReplies() || !keptThisCall_.empty(); }

    std::size_t outstanding() const { return outstanding_.size() + owedNulls_.size(); }
    bool owesReplies() const { return !outstanding_.empty() || !owedNulls_.empty(); }

    // The buffers the script gave up hold what the host overwrote them with until they are
    // released; one that no longer does was written by the script since. Of the buffers given up
    // since the last look, or with all of every buffer still kept (at the end of a session); a
    // buffer released meanwhile was looked at on its way out. Each written buffer is told once.
    // A buffer that AddressSanitizer poisons is not looked at: the sanitizer sees the write.
    std::vector<WrittenReply> writtenAfterGivenUp(bool all = false);
    // Whether there is anything for it to look at but at the end.
    bool givenUpUnlooked() const { return unlooked_ > 0 || !written_.empty(); }

private:
    enum class State { Kept, Returned, Overdue, OverdueAtReturn };
    struct Reply {
        std::string command;
        std::unique_ptr<char[]> buffer;
        std::size_t size = 0;
        State state = State::Kept;
        bool overwritten = false; // holds the host's filler since the script gave it up
    };
    Returned returned_;
    std::map<const char*, Reply> outstanding_; // owed, in the running call
    std::vector<Reply> keptThisCall_;          // never handed back; released after the call
    std::deque<std::string> owedNulls_;        // commands whose null reply is owed
    int overdueNulls_ = 0;
    // Buffers stay allocated a while after they are done with, so that a late or second
    // hand-back still names its command and no new reply can take the same address meanwhile.
    std::deque<Reply> retired_;
    static constexpr std::size_t retiredCapacity = 4096;
    std::size_t unlooked_ = 0;          // the newest of retired_, given up since the last look
    std::vector<WrittenReply> written_; // found as their buffers went

    std::vector<HandBackBreach> overdue(State state);
    void retire(Reply reply);
    void returnedLate(Reply& reply);
    void release(Reply& reply);
    Reply* findRetired(const char* pointer);
    void overwrite(Reply& reply);
    std::optional<WrittenReply> writtenInto(Reply& reply);
};

} // namespace panelhost
