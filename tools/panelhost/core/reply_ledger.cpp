/*
 * Follows each reply buffer from issue to release and words a message for each breach found on the
 * way. A reply starts in outstanding_ or keptThisCall_, while an owed null is only noted by its
 * command. Hand-backs, the next command and the end of the call move buffers on to retired_, where
 * they stay allocated and are checked for later writes. A reply's state decides whether its text
 * is overwritten on retiring and how a later hand-back is worded.
 */
#include "reply_ledger.h"

#include <algorithm>
#include <cstring>

namespace panelhost {

// Settles everything still owed: buffers go to retired_ under the given state, nulls shrink to a
// count because a null has no address to recognise later. Messages about buffers come in the map's
// address order, not in order of issue.
std::vector<std::string> ReplyLedger::overdue(State state) {
    std::vector<std::string> missing;
    for (auto& [pointer, reply] : outstanding_) {
        missing.push_back("the reply of " + reply.command + " was not handed back");
        // Must precede retire, which overwrites only Returned and Kept replies; an overdue text
        // stays readable until it is handed back.
        reply.state = state;
        retire(std::move(reply));
    }
    outstanding_.clear();
    for (const auto& command : owedNulls_) {
        missing.push_back("the null reply of " + command + " was not handed back with type 5");
        ++overdueNulls_;
    }
    owedNulls_.clear();
    return missing;
}

std::vector<std::string> ReplyLedger::nextCommand() {
    if (outstanding_.empty() && owedNulls_.empty()) {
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
    Reply reply{std::string(command), std::make_unique<char[]>(text->size() + 1), text->size() + 1,
                State::Kept};
    // The size counts the NUL: "abc" copies 4 bytes, and an empty text still gets a buffer of 1.
    std::memcpy(reply.buffer.get(), text->c_str(), reply.size);
    // Moving the unique_ptr below leaves the buffer in place, so this address stays valid as key
    // and result.
    char* pointer = reply.buffer.get();
    if (owedBack(rule, true)) {
        outstanding_.emplace(pointer, std::move(reply));
    } else {
        keptThisCall_.push_back(std::move(reply));
    }
    return pointer;
}

ReplyLedger::HandBack ReplyLedger::handBack(const char* pointer) {
    if (!pointer) {
        // Nulls look alike, so one settles the oldest debt of the running call first, then an
        // overdue one, and only after that is it reported as not owed.
        if (!owedNulls_.empty()) {
            HandBack h{"hand back null reply of " + owedNulls_.front(), std::nullopt};
            owedNulls_.pop_front();
            return h;
        }
        if (overdueNulls_ > 0) {
            --overdueNulls_;
            return {"hand back null", std::string("handed back a null reply of RN late")};
        }
        return {"hand back null",
                std::string("handed back null when no null reply of RN was owed")};
    }
    auto it = outstanding_.find(pointer);
    if (it != outstanding_.end()) {
        Reply reply = std::move(it->second);
        outstanding_.erase(it);
        HandBack h{"hand back reply of " + reply.command, std::nullopt};
        reply.state = State::Returned;
        retire(std::move(reply));
        return h;
    }
    for (auto& kept : keptThisCall_) {
        if (kept.buffer.get() == pointer) {
            return {"hand back reply of " + kept.command,
                    "handed back the reply of " + kept.command + ", which is never handed back"};
        }
    }
    if (Reply* old = findRetired(pointer)) {
        std::string h = "hand back reply of " + old->command;
        switch (old->state) {
        case State::Returned:
            return {h, "handed back the reply of " + old->command + " a second time"};
        case State::Kept:
            return {h, "handed back the reply of " + old->command + ", which is never handed back"};
        case State::Overdue:
            // A further hand-back now counts as a second one. The text is overwritten here because
            // retire left it alone.
            old->state = State::Returned;
            overwrite(*old);
            return {h, "handed back the reply of " + old->command + " after the next command"};
        case State::OverdueAtReturn:
            old->state = State::Returned;
            overwrite(*old);
            return {h, "handed back the reply of " + old->command +
                           " after the call that got it had returned"};
        }
    }
    return {"hand back unknown pointer",
            std::string("handed back a pointer that the host never gave as a reply")};
}

std::vector<std::string> ReplyLedger::closeCall() {
    if (outstanding_.empty() && owedNulls_.empty() && keptThisCall_.empty()) {
        return {};
    }
    std::vector<std::string> missing = overdue(State::OverdueAtReturn);
    // Kept replies are readable until this point; retiring them replaces their text with filler.
    for (auto& kept : keptThisCall_) {
        retire(std::move(kept));
    }
    keptThisCall_.clear();
    return missing;
}

// What a buffer the script gave up holds: filler where its text was, and its NUL.
constexpr char filler = '#';

void ReplyLedger::overwrite(Reply& reply) {
    std::memset(reply.buffer.get(), filler, reply.size - 1);
    reply.buffer[reply.size - 1] = '\0';
    reply.overwritten = true;
}

// Narrows the damage from both ends and reports the span between. A reply "abcd" has size 5 and
// becomes "####" plus NUL; if the script then changes bytes 1 and 3, first stops at 1, last steps
// back from 4 to 3, and the message says bytes 1 to 3 of its 5, though byte 2 is intact. A buffer
// not yet overwritten still holds its text and is skipped.
std::optional<std::string> ReplyLedger::writtenInto(Reply& reply) {
    if (!reply.overwritten) {
        return std::nullopt;
    }
    const char* bytes = reply.buffer.get();
    std::size_t first = 0;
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
    const std::string when = reply.state == State::Kept
                                 ? "after the call it was given in had returned (the reply of " +
                                       reply.command.substr(0, 2) + " is never handed back)"
                                 : "after handing it back";
    std::string message =
        "wrote into the reply of " + reply.command + " " + when + ": " +
        (last > first ? "bytes " + std::to_string(first) + " to " + std::to_string(last)
                      : "byte " + std::to_string(first)) +
        " of its " + std::to_string(reply.size) + " changed";
    overwrite(reply); // told once
    return message;
}

void ReplyLedger::retire(Reply reply) {
    if (reply.state == State::Returned || reply.state == State::Kept) {
        overwrite(reply);
    }
    retired_.push_back(std::move(reply));
    ++unlooked_;
    // The oldest buffer is checked before the pop frees it; a finding waits in written_ for the
    // next look.
    while (retired_.size() > retiredCapacity) {
        if (auto written = writtenInto(retired_.front())) {
            written_.push_back(std::move(*written));
        }
        retired_.pop_front();
    }
    // Evicted buffers may not have been looked at yet; without this cap the subtraction in
    // writtenAfterGivenUp could wrap around.
    unlooked_ = std::min(unlooked_, retired_.size());
}

std::vector<std::string> ReplyLedger::writtenAfterGivenUp(bool all) {
    std::vector<std::string> found = std::move(written_);
    written_.clear();
    // With 10 buffers retired and 3 not yet looked at, the look starts at index 7.
    const std::size_t from = all ? 0 : retired_.size() - unlooked_;
    for (std::size_t i = from; i < retired_.size(); ++i) {
        if (auto written = writtenInto(retired_[i])) {
            found.push_back(std::move(*written));
        }
    }
    unlooked_ = 0;
    return found;
}

ReplyLedger::Reply* ReplyLedger::findRetired(const char* pointer) {
    for (auto it = retired_.rbegin(); it != retired_.rend(); ++it) {
        if (it->buffer.get() == pointer) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace panelhost
