/*
 * Tracks each reply buffer from issue until its memory is freed. A reply starts in outstanding_ if
 * it is owed back, or in keptThisCall_ if not, and moves to retired_ when it is handed back, falls
 * overdue or its call ends; null replies have no address and are merely queued and counted.
 * Buffers given up are filled with a known pattern, so later writes by the script can be found by
 * comparing. The host is to call nextCommand before issuing the new command's reply, and closeCall
 * once the script's call has returned.
 */
#include "reply_ledger.h"

#include <algorithm>
#include <cstring>

#include "address_sanitizer.h"

#if defined(PANELHOST_ASAN)
#include <sanitizer/asan_interface.h>
#define REPLY_LEDGER_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define REPLY_LEDGER_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// Without the sanitizer these do nothing but use their arguments, so the callers need no
// conditional code.
#define REPLY_LEDGER_POISON(p, n) ((void)(p), (void)(n))
#define REPLY_LEDGER_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace panelhost {

std::string describe(const HandBackBreach& breach) {
    const std::string& c = breach.command;
    switch (breach.kind) {
    case HandBackBreach::Kind::NotHandedBack:
        return "the reply of " + c + " was not handed back";
    case HandBackBreach::Kind::NullNotHandedBack:
        return "the null reply of " + c + " was not handed back with type 5";
    case HandBackBreach::Kind::NeverHandedBack:
        return "handed back the reply of " + c + ", which is never handed back";
    case HandBackBreach::Kind::SecondTime:
        return "handed back the reply of " + c + " a second time";
    case HandBackBreach::Kind::AfterNextCommand:
        return "handed back the reply of " + c + " after the next command";
    case HandBackBreach::Kind::AfterReturn:
        return "handed back the reply of " + c + " after the call that got it had returned";
    // The last three kinds carry no command. The messages can name RN because it is the one word
    // in the table whose null reply is owed back by rule.
    case HandBackBreach::Kind::LateNull:
        return "handed back a null reply of RN late";
    case HandBackBreach::Kind::UnowedNull:
        return "handed back null when no null reply of RN was owed";
    case HandBackBreach::Kind::Unknown:
        return "handed back a pointer that the host never gave as a reply";
    }
    return "a breach of the hand-back rule";
}

std::string describe(const WrittenReply& written) {
    const std::string when = written.handedBack
                                 ? "after handing it back"
                                 : "after the call it was given in had returned (the reply of " +
                                       written.command.substr(0, 2) + " is never handed back)";
    const std::string bytes =
        written.last > written.first
            ? "bytes " + std::to_string(written.first) + " to " + std::to_string(written.last)
            : "byte " + std::to_string(written.first);
    return "wrote into the reply of " + written.command + " " + when + ": " + bytes + " of its " +
           std::to_string(written.size) + " changed";
}

ReplyLedger::~ReplyLedger() {
    // Only retired buffers can be poisoned, so only these need release; the other containers free
    // their own.
    for (auto& reply : retired_) {
        release(reply);
    }
}

// Moves all that is owed to the overdue side, with one breach for each. Text replies are listed in
// the order of their addresses, the map's key, not in the order they were issued.
std::vector<HandBackBreach> ReplyLedger::overdue(State state) {
    using Kind = HandBackBreach::Kind;
    std::vector<HandBackBreach> missing;
    for (auto& [pointer, reply] : outstanding_) {
        missing.push_back({Kind::NotHandedBack, reply.command});
        // Set before retire, which picks by state what to overwrite: an overdue buffer keeps its
        // text.
        reply.state = state;
        retire(std::move(reply));
    }
    outstanding_.clear();
    for (auto& command : owedNulls_) {
        missing.push_back({Kind::NullNotHandedBack, std::move(command)});
        // With no address to recognize a null by, a count is all that lets handBack tell a late
        // null from one never owed.
        ++overdueNulls_;
    }
    owedNulls_.clear();
    return missing;
}

// Replies that are never handed back are left alone here; they stay readable until closeCall.
std::vector<HandBackBreach> ReplyLedger::nextCommand() {
    if (!owesReplies()) {
        return {};
    }
    return overdue(State::Overdue);
}

char* ReplyLedger::issue(std::string_view command, ReplyRule rule,
                         const std::optional<std::string>& text) {
    if (!text) {
        if (owedBack(rule, false)) {
            owedNulls_.emplace_back(command);
        }
        return nullptr;
    }
    // One byte more than the text, for its NUL: "abc" takes 4, and an empty text 1, so size is
    // never 0.
    Reply reply{std::string(command), std::make_unique<char[]>(text->size() + 1), text->size() + 1,
                State::Kept};
    std::memcpy(reply.buffer.get(), text->c_str(), reply.size);
    // Moving the Reply moves ownership, not the heap buffer, so this pointer stays valid and
    // serves as the map key.
    char* pointer = reply.buffer.get();
    if (owedBack(rule, true)) {
        outstanding_.emplace(pointer, std::move(reply));
    } else {
        keptThisCall_.push_back(std::move(reply));
    }
    return pointer;
}

std::optional<HandBackBreach> ReplyLedger::handBack(const char* pointer) {
    using Kind = HandBackBreach::Kind;
    if (!pointer) {
        // Nulls cannot be told apart, so one handed back settles the oldest still owed, and an
        // overdue one is considered only when none is.
        if (!owedNulls_.empty()) {
            owedNulls_.pop_front();
            return std::nullopt;
        }
        if (overdueNulls_ > 0) {
            --overdueNulls_;
            return HandBackBreach{Kind::LateNull, {}};
        }
        return HandBackBreach{Kind::UnowedNull, {}};
    }
    auto it = outstanding_.find(pointer);
    if (it != outstanding_.end()) {
        Reply reply = std::move(it->second);
        outstanding_.erase(it);
        reply.state = State::Returned;
        retire(std::move(reply));
        return std::nullopt;
    }
    // The reply stays where it is, so handing it back again in the same call gives the same
    // breach.
    for (auto& kept : keptThisCall_) {
        if (kept.buffer.get() == pointer) {
            return HandBackBreach{Kind::NeverHandedBack, kept.command};
        }
    }
    if (Reply* old = findRetired(pointer)) {
        switch (old->state) {
        case State::Returned:
            return HandBackBreach{Kind::SecondTime, old->command};
        case State::Kept:
            return HandBackBreach{Kind::NeverHandedBack, old->command};
        case State::Overdue:
            // Marks it Returned, so that a further hand-back of this pointer is reported as
            // SecondTime.
            returnedLate(*old);
            return HandBackBreach{Kind::AfterNextCommand, old->command};
        case State::OverdueAtReturn:
            returnedLate(*old);
            return HandBackBreach{Kind::AfterReturn, old->command};
        }
    }
    return HandBackBreach{Kind::Unknown, {}};
}

std::vector<HandBackBreach> ReplyLedger::closeCall() {
    if (!callHasReplies()) {
        return {};
    }
    std::vector<HandBackBreach> missing = overdue(State::OverdueAtReturn);
    // Kept replies are overwritten from here on, and not sooner, because the script may read them
    // until its call returns.
    for (auto& kept : keptThisCall_) {
        retire(std::move(kept));
    }
    keptThisCall_.clear();
    return missing;
}

namespace {

// What a buffer the script gave up holds: filler where its text was, and its NUL.
constexpr char filler = '#';

} // namespace

void ReplyLedger::overwrite(Reply& reply) {
    std::memset(reply.buffer.get(), filler, reply.size - 1);
    reply.buffer[reply.size - 1] = '\0';
    // Poisoned, it is the sanitizer's to see written.
    reply.overwritten = !(returned_ == Returned::Poisoned && reply.state == State::Returned);
}

std::optional<WrittenReply> ReplyLedger::writtenInto(Reply& reply) {
    // Passes over overdue buffers, which still hold their text, and poisoned ones, which must not
    // even be read.
    if (!reply.overwritten) {
        return std::nullopt;
    }
    const char* bytes = reply.buffer.get();
    std::size_t first = 0;
    // Stops at the NUL's place at the latest. With size 5 and a write to byte 1 of "####", first
    // stops at 1; the search from the end passes the NUL and bytes 3 and 2, and last is 1 as well.
    while (first + 1 < reply.size && bytes[first] == filler) {
        ++first;
    }
    if (first + 1 == reply.size && bytes[first] == '\0') {
        return std::nullopt;
    }
    std::size_t last = reply.size - 1;
    while (last > first && bytes[last] == (last + 1 == reply.size ? '\0' : filler)) {
        --last;
    }
    WrittenReply written{reply.command, reply.state == State::Returned, first, last, reply.size};
    overwrite(reply); // told once
    return written;
}

void ReplyLedger::retire(Reply reply) {
    if (reply.state == State::Returned || reply.state == State::Kept) {
        overwrite(reply);
    }
    // Comes after the overwrite: writing the filler into poisoned memory would itself be a
    // finding.
    if (reply.state == State::Returned && returned_ == Returned::Poisoned) {
        REPLY_LEDGER_POISON(reply.buffer.get(), reply.size);
    }
    retired_.push_back(std::move(reply));
    ++unlooked_;
    while (retired_.size() > retiredCapacity) {
        // The last chance to look at this buffer; what is found waits in written_ for the next
        // writtenAfterGivenUp.
        if (auto written = writtenInto(retired_.front())) {
            written_.push_back(std::move(*written));
        }
        release(retired_.front());
        retired_.pop_front();
    }
    // The unlooked buffers are the newest, at the back. After 5000 retirements without a look,
    // 4096 are left to look at.
    unlooked_ = std::min(unlooked_, retired_.size());
}

std::vector<WrittenReply> ReplyLedger::writtenAfterGivenUp(bool all) {
    std::vector<WrittenReply> found = std::move(written_);
    written_.clear();
    // With 10 retired and 3 unlooked the scan starts at index 7; with all, at 0.
    for (std::size_t i = all ? 0 : retired_.size() - unlooked_; i < retired_.size(); ++i) {
        if (auto written = writtenInto(retired_[i])) {
            found.push_back(std::move(*written));
        }
    }
    unlooked_ = 0;
    return found;
}

void ReplyLedger::returnedLate(Reply& reply) {
    reply.state = State::Returned;
    // The emulator leaves a late reply as it was; a test's host poisons it as any other.
    if (returned_ == Returned::Poisoned) {
        std::memset(reply.buffer.get(), '#', reply.size - 1);
        REPLY_LEDGER_POISON(reply.buffer.get(), reply.size);
    }
}

void ReplyLedger::release(Reply& reply) {
    // The poison is lifted before the memory goes back to the allocator.
    REPLY_LEDGER_UNPOISON(reply.buffer.get(), reply.size);
    reply.buffer.reset();
}

ReplyLedger::Reply* ReplyLedger::findRetired(const char* pointer) {
    // Retired buffers are all still allocated, so no two share an address, and searching from the
    // newest affects speed, not the result.
    for (auto it = retired_.rbegin(); it != retired_.rend(); ++it) {
        if (it->buffer.get() == pointer) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace panelhost
