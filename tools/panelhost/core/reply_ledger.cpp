#include "reply_ledger.h"

#include <cstring>

namespace panelhost {

ReplyRule replyRule(const std::string& word) {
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

char* ReplyLedger::issue(const std::string& command, ReplyRule rule,
                         const std::optional<std::string>& text) {
    if (!text || rule == ReplyRule::NoReply) {
        if (rule == ReplyRule::HandBackAlways) {
            pendingNull_.push_back(command);
        }
        return nullptr;
    }
    Reply reply{command, std::make_unique<char[]>(text->size() + 1), State::Outstanding};
    std::memcpy(reply.buffer.get(), text->c_str(), text->size() + 1);
    char* pointer = reply.buffer.get();
    if (rule == ReplyRule::NeverHandedBack) {
        reply.state = State::Kept;
        keptThisCall_.push_back(std::move(reply));
    } else {
        outstanding_.emplace(pointer, std::move(reply));
    }
    return pointer;
}

ReplyLedger::HandBack ReplyLedger::handBack(const char* pointer) {
    if (!pointer) {
        if (!pendingNull_.empty()) {
            HandBack h{"hand back null reply of " + pendingNull_.front(), std::nullopt};
            pendingNull_.pop_front();
            return h;
        }
        return {"hand back null", std::nullopt};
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
        default:
            old->state = State::Returned;
            return {h, "handed back the reply of " + old->command +
                           " after the call that got it had returned"};
        }
    }
    return {"hand back unknown pointer",
            std::string("handed back a pointer that the host never gave as a reply")};
}

std::vector<std::string> ReplyLedger::closeCall() {
    std::vector<std::string> missing;
    for (auto& [pointer, reply] : outstanding_) {
        missing.push_back("the reply of " + reply.command + " was not handed back");
        reply.state = State::Abandoned;
        retire(std::move(reply));
    }
    outstanding_.clear();
    for (const auto& command : pendingNull_) {
        missing.push_back("the null reply of " + command + " was not handed back with type 5");
    }
    pendingNull_.clear();
    for (auto& kept : keptThisCall_) {
        retire(std::move(kept));
    }
    keptThisCall_.clear();
    return missing;
}

void ReplyLedger::retire(Reply reply) {
    retired_.push_back(std::move(reply));
    while (retired_.size() > retiredCapacity) {
        retired_.pop_front();
    }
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
