/*
 * Plays the panel host for a script under test, in both directions. Commands from the script are
 * recorded and answered from the test's rules, and a ledger tracks which reply buffers the script
 * must give back. In the other direction, free functions build the host's records, deliver each as
 * one callback and have the result judged. Breaches become failures of the running test instead of
 * exceptions, so the script carries on. Debug output can be collected too, through a chain of
 * captures that share one global pointer.
 */
#include "test_host.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "command_table.h"
#include "platform/debug_output.h"
#include "rules.h"

namespace panel_test {

namespace {

// A breach of the hand-back rule, as the test's failure says it.
std::string failure(const panelhost::HandBackBreach& breach) {
    using Kind = panelhost::HandBackBreach::Kind;
    const std::string reply = "the reply to \"" + breach.command + "\"";
    switch (breach.kind) {
    case Kind::NotHandedBack:
        return "the script did not hand back " + reply;
    case Kind::NullNotHandedBack:
        return "the script did not hand back the null reply to \"" + breach.command + "\"";
    case Kind::NeverHandedBack:
        return "the script handed back " + reply + ", which is never handed back";
    case Kind::SecondTime:
        return "the script handed back " + reply + " twice";
    case Kind::AfterNextCommand:
        return "the script handed back " + reply + " after the next command";
    case Kind::AfterReturn:
        return "the script handed back " + reply + " after it was found kept";
    case Kind::LateNull:
        return "the script handed back a null RN reply late";
    case Kind::UnowedNull:
        return "the script handed back null, but no null RN reply was owed";
    case Kind::Unknown:
        return "the script handed back a pointer this host never gave";
    }
    // Covers a kind that the switch does not list, so a new one still gets a message.
    return panelhost::describe(breach);
}

} // namespace

TestHost::TestHost() = default;

// The script must be destroyed first: it still sends a command while going away, and the reply to
// that one is checked here as well.
TestHost::~TestHost() {
    verifyHandBacks();
}

char* TestHost::callback(void* data, int type) {
    if (type == zarn_type::handBack) {
        // Counted before the ledger judges it, so null and wrongful hand-backs are included.
        ++handBackCount_;
        if (const auto breach = ledger_.handBack(static_cast<const char*>(data))) {
            ADD_FAILURE() << failure(*breach);
        }
        return nullptr;
    }
    if (type != zarn_type::command) {
        ADD_FAILURE() << "the script called the host with type " << type;
        return nullptr;
    }
    if (data == nullptr) {
        ADD_FAILURE() << "the script sent a null command text";
        return nullptr;
    }
    // Settles the previous command before a new reply is issued; whatever the script still owes at
    // this point is reported as kept.
    for (const auto& breach : ledger_.nextCommand()) {
        ADD_FAILURE() << failure(breach);
    }
    const std::string command(static_cast<const char*>(data));
    commands_.push_back(command);
    // The ledger gets the ownership rule, derived from the command text, together with the reply,
    // so even a null reply can be tracked as owed.
    return ledger_.issue(command, panelhost::replyRuleOfText(command), replyFor(command));
}

void TestHost::verifyHandBacks() {
    for (const auto& breach : ledger_.closeCall()) {
        ADD_FAILURE() << failure(breach);
    }
}

Reply TestHost::replyFor(const std::string& command) const {
    for (const auto& rule : exact_) {
        if (rule.first == command) {
            return rule.second;
        }
    }
    // With rules for "RN" and "RN 7 1 ", the command "RN 7 1 5" takes the second, whatever order
    // they were added in. Two matches of equal length cannot occur, because setRule keeps each key
    // once.
    const std::pair<std::string, Reply>* best = nullptr;
    for (const auto& rule : prefixes_) {
        if (command.compare(0, rule.first.size(), rule.first) == 0 &&
            (best == nullptr || rule.first.size() > best->first.size())) {
            best = &rule;
        }
    }
    // A matching rule whose reply is nullopt ends the search with a null reply; the responder is
    // not asked.
    if (best != nullptr) {
        return best->second;
    }
    if (responder_) {
        return responder_(command);
    }
    return std::nullopt;
}

namespace {

// Replaces in place or appends, which keeps keys unique; replyFor relies on that.
void setRule(std::vector<std::pair<std::string, Reply>>& rules, const std::string& key,
             Reply reply) {
    for (auto& rule : rules) {
        if (rule.first == key) {
            rule.second = std::move(reply);
            return;
        }
    }
    rules.emplace_back(key, std::move(reply));
}

} // namespace

void TestHost::answer(const std::string& command, Reply reply) {
    setRule(exact_, command, std::move(reply));
}

void TestHost::answerPrefix(const std::string& prefix, Reply reply) {
    setRule(prefixes_, prefix, std::move(reply));
}

void TestHost::answerWith(std::function<Reply(const std::string&)> responder) {
    responder_ = std::move(responder);
}

void TestHost::clearAnswers() {
    exact_.clear();
    prefixes_.clear();
    responder_ = nullptr;
}

std::vector<std::string> TestHost::commandsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& command : commands_) {
        if (command.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(command);
        }
    }
    return found;
}

void TestHost::clearCommands() {
    commands_.clear();
    handBackCount_ = 0;
}

// ---- records ----

RevertiveRecord::RevertiveRecord(int device, int index, const std::string& text) {
    const std::size_t textOffset = offsetof(revertive_record, text);
    const std::size_t bytes = textOffset + text.size() + 1;
    // Rounds up to whole 32-bit words, which also keeps the record aligned: 13 bytes need (13 + 3)
    // / 4 = 4 words. The marker fills everything first, so fields not set below keep it.
    storage_.assign((bytes + sizeof(std::int32_t) - 1) / sizeof(std::int32_t),
                    static_cast<std::int32_t>(0x5A5A5A5A));
    revertive_record* record = get();
    record->device = device;
    record->index = index;
    std::memcpy(reinterpret_cast<char*>(storage_.data()) + textOffset, text.c_str(),
                text.size() + 1);
}

// The record holds bare pointers into this object's own strings and parsed command, so it is valid
// only while this object lives.
ButtonRecord::ButtonRecord(const std::string& panel, const std::string& control,
                           const std::string& command)
    : panel_(panel), control_(control), command_(command.c_str()), record_() {
    std::memset(record_.reserved, 0x5A, sizeof record_.reserved);
    record_.panel = panel_.c_str();
    record_.control = control_.c_str();
    record_.command = &command_;
}

// ---- events ----

namespace {

// One event: what the script returns is judged by the emulator's rule.
char* deliver(zarn_client_callback& script, void* data, int type) {
    // The result is returned even after a breach, so that a parent reply can still be copied and
    // handed back.
    char* result = script.callback(data, type);
    if (auto breach = panelhost::judgeResult(type, data, result)) {
        ADD_FAILURE() << breach->message;
    }
    return result;
}

} // namespace

void sendRevertive(zarn_client_callback& script, int device, int index, const std::string& text) {
    RevertiveRecord record(device, index, text);
    deliver(script, record.get(), zarn_type::revertive);
}

void pressButton(zarn_client_callback& script, const std::string& panel, const std::string& control,
                 const std::string& command) {
    ButtonRecord record(panel, control, command);
    deliver(script, record.get(), zarn_type::button);
}

void sendTimerTick(zarn_client_callback& script, int timerId) {
    // The id travels in the pointer value itself and must not be dereferenced; intptr_t widens it
    // to pointer size first.
    void* id = reinterpret_cast<void*>(static_cast<std::intptr_t>(timerId));
    deliver(script, id, zarn_type::timer);
}

Reply sendParentCommand(zarn_client_callback& script, const char* command) {
    std::unique_ptr<char[]> text;
    if (command != nullptr) {
        // A buffer of its own, as the host passes: the script must not keep the pointer.
        text = std::make_unique<char[]>(std::strlen(command) + 1);
        std::strcpy(text.get(), command);
    }
    char* reply = deliver(script, text.get(), zarn_type::parent);
    if (reply == nullptr) {
        return std::nullopt;
    }
    // Copy before handing back, because the script may free the buffer during the next call.
    std::string copy(reply);
    deliver(script, reply, zarn_type::handBack);
    return copy;
}

// ---- debug output ----

namespace {
DebugCapture* activeCapture = nullptr;
}

// The outer capture is saved before the global pointer moves to this one. Captures must therefore
// end in reverse order of creation, as scoped objects do, or the destructor would restore the
// wrong one.
DebugCapture::DebugCapture() : outer_(activeCapture) {
    activeCapture = this;
    outerWriter_ = platform::setDebugWriter(&DebugCapture::write);
}

DebugCapture::~DebugCapture() {
    platform::setDebugWriter(outerWriter_);
    activeCapture = outer_;
}

// The writer is a plain function pointer without an object, so the text finds its capture through
// the global pointer.
void DebugCapture::write(const char* text) {
    if (activeCapture != nullptr) {
        activeCapture->writes_.emplace_back(text);
    }
}

std::string DebugCapture::text() const {
    std::string all;
    for (const std::string& w : writes_) {
        all += w;
    }
    return all;
}

} // namespace panel_test
