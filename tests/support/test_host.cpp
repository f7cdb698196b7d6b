/*
 * Plays the host for a script under test: it records each command, answers from rules and checks
 * that replies are handed back as the protocol demands. callback() takes everything the script
 * sends, looks up a reply and lends it out in a buffer of its own, which receiveHandBack() later
 * marks as returned and makes unusable. Debts are checked at the next command and when the host is
 * destroyed, so a reply that is owed back must be returned before the script sends anything else.
 * The free functions work in the other direction: they build event records, pass them to the
 * script and judge what it returns. DebugCapture collects debug output for as long as it lives.
 */
#include "test_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "command_table.h"
#include "platform/debug_output.h"
#include "rules.h"

#if defined(__SANITIZE_ADDRESS__)
#define PANEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature is nested because a preprocessor without it could not parse the call,
// even behind a defined() check on the same line.
#define PANEL_TEST_ASAN 1
#endif
#endif

#if defined(PANEL_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#define PANEL_TEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PANEL_TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// Evaluates both arguments, so that builds without AddressSanitizer give no warnings about unused
// values.
#define PANEL_TEST_POISON(p, n) ((void)(p), (void)(n))
#define PANEL_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace panel_test {

namespace {

// Which replies the script hands back is the emulator's rule, shared.
panelhost::ReplyRule replyRuleOf(const std::string& command) {
    return panelhost::replyRuleOfText(command);
}

} // namespace

// One reply lent to the script. `size` includes the terminator, `owed` says whether the reply must
// come back, and `reported` keeps one forgotten reply from failing the test again at each later
// command.
struct TestHost::Given {
    std::unique_ptr<char[]> buffer;
    std::size_t size;
    std::string command;
    bool owed;
    bool handedBack = false;
    bool reported = false;
};

TestHost::TestHost() = default;

// The last replies have no later command to trigger their check, so it happens here. Poison is
// lifted before the members free the buffers, so the memory returns to the allocator in a normal
// state.
TestHost::~TestHost() {
    verifyHandBacks();
    for (const auto& given : given_) {
        PANEL_TEST_UNPOISON(given->buffer.get(), given->size);
    }
}

char* TestHost::callback(void* data, int type) {
    if (type == zarn_type::handBack) {
        receiveHandBack(static_cast<char*>(data));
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
    // Runs before the new reply is created, so only debts from earlier commands are counted.
    verifyHandBacks();

    const std::string command(static_cast<const char*>(data));
    commands_.push_back(command);
    const Reply reply = replyFor(command);
    const panelhost::ReplyRule rule = replyRuleOf(command);
    if (!reply) {
        // Even a null reply can be owed back, depending on the command. It has no address to
        // recognise it by, so its command text is kept instead.
        if (panelhost::owedBack(rule, false)) {
            owedNulls_.push_back(command);
        }
        return nullptr;
    }
    auto given = std::make_unique<Given>();
    // The buffer is exactly as long as the text and its terminator, so AddressSanitizer notices a
    // read even one byte beyond it.
    given->size = reply->size() + 1;
    given->buffer = std::make_unique<char[]>(given->size);
    std::memcpy(given->buffer.get(), reply->c_str(), given->size);
    given->command = command;
    given->owed = panelhost::owedBack(rule, true);
    char* buffer = given->buffer.get();
    // The raw pointers stay valid because each Given lives on the heap and is kept until the host
    // is destroyed. For the same reason no address is used twice, which is what makes a second
    // hand-back recognisable.
    byBuffer_[buffer] = given.get();
    if (given->owed) {
        owed_.push_back(given.get());
    }
    // Must come last: the move empties `given`, which the lines above still use.
    given_.push_back(std::move(given));
    return buffer;
}

void TestHost::receiveHandBack(char* buffer) {
    ++handBackCount_;
    if (buffer == nullptr) {
        if (owedNulls_.empty()) {
            ADD_FAILURE() << "the script handed back null, but no null RN reply was owed";
        } else {
            // Null replies cannot be told apart, so each null hand-back settles the oldest debt.
            owedNulls_.erase(owedNulls_.begin());
        }
        return;
    }
    const auto found = byBuffer_.find(buffer);
    if (found == byBuffer_.end()) {
        ADD_FAILURE() << "the script handed back a pointer this host never gave";
        return;
    }
    Given& given = *found->second;
    if (given.handedBack) {
        ADD_FAILURE() << "the script handed back the reply to \"" << given.command << "\" twice";
        return;
    }
    // Reports the failure but carries on, so that the buffer still counts as returned and another
    // hand-back of it is reported as the second.
    if (!given.owed) {
        ADD_FAILURE() << "the script handed back the reply to \"" << given.command
                      << "\", which is never handed back";
    }
    given.handedBack = true;
    owed_.erase(std::remove(owed_.begin(), owed_.end(), &given), owed_.end());
    // Overwrites the text but keeps the terminator. In builds without AddressSanitizer a late read
    // then yields a row of '#' in place of the old, plausible reply.
    std::memset(given.buffer.get(), '#', given.size - 1);
    PANEL_TEST_POISON(given.buffer.get(), given.size);
}

void TestHost::verifyHandBacks() {
    for (Given* given : owed_) {
        if (!given->reported) {
            // The entry stays in owed_, so a late hand-back is still accepted as the return of
            // this reply, but the failure is reported only once.
            given->reported = true;
            ADD_FAILURE() << "the script did not hand back the reply to \"" << given->command
                          << "\"";
        }
    }
    for (const std::string& command : owedNulls_) {
        ADD_FAILURE() << "the script did not hand back the null reply to \"" << command << "\"";
    }
    // Null debts carry no flag of their own, so they are dropped once reported.
    owedNulls_.clear();
}

// An exact rule wins over a prefix, the longest prefix wins over shorter ones, and the responder
// is asked last. A matching rule without a reply also ends the search: the fixture uses this to
// leave one device unresolved.
Reply TestHost::replyFor(const std::string& command) const {
    for (const auto& rule : exact_) {
        if (rule.first == command) {
            return rule.second;
        }
    }
    const std::pair<std::string, Reply>* best = nullptr;
    for (const auto& rule : prefixes_) {
        if (command.compare(0, rule.first.size(), rule.first) == 0 &&
            (best == nullptr || rule.first.size() > best->first.size())) {
            best = &rule;
        }
    }
    if (best != nullptr) {
        return best->second;
    }
    if (responder_) {
        return responder_(command);
    }
    return std::nullopt;
}

namespace {

// Replaces the reply of an existing key in place, so each key occurs once. Two prefixes of equal
// length therefore cannot both match one command, and the order of registration does not matter.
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

// Outstanding hand-backs are kept, so a test cannot lose a debt by clearing the record.
void TestHost::clearCommands() {
    commands_.clear();
    handBackCount_ = 0;
}

// ---- records ----

RevertiveRecord::RevertiveRecord(int device, int index, const std::string& text) {
    // The text runs on past the fixed part of the record, so the size is computed from where the
    // text begins.
    const std::size_t textOffset = offsetof(revertive_record, text);
    const std::size_t bytes = textOffset + text.size() + 1;
    // Stored as 32-bit words to give the record proper alignment. The size is rounded up, so 11
    // bytes take (11 + 3) / 4 = 3 words. The nonzero filler keeps a script from relying on zeros
    // after the terminator.
    storage_.assign((bytes + sizeof(std::int32_t) - 1) / sizeof(std::int32_t),
                    static_cast<std::int32_t>(0x5A5A5A5A));
    revertive_record* record = get();
    record->device = device;
    record->index = index;
    std::memcpy(reinterpret_cast<char*>(storage_.data()) + textOffset, text.c_str(),
                text.size() + 1);
}

ButtonRecord::ButtonRecord(const std::string& panel, const std::string& control,
                           const std::string& command)
    : panel_(panel), control_(control), command_(command.c_str()), record_() {
    // The reserved bytes are filled with a nonzero pattern, so a script that expects zeros there
    // does not pass by chance.
    std::memset(record_.reserved, 0x5A, sizeof record_.reserved);
    // The record only borrows these strings, so it is valid for as long as this object lives.
    record_.panel = panel_.c_str();
    record_.control = control_.c_str();
    record_.command = &command_;
}

// ---- events ----

namespace {

// One event: what the script returns is judged by the emulator's rule.
char* deliver(zarn_client_callback& script, void* data, int type) {
    // Every event goes through here, so each result is checked against the rule for its type,
    // including events whose result the caller ignores.
    char* result = script.callback(data, type);
    if (auto breach = panelhost::judgeResult(type, data, result)) {
        ADD_FAILURE() << breach->message;
    }
    return result;
}

} // namespace

void sendRevertive(zarn_client_callback& script, int device, int index, const std::string& text) {
    // The record lives only until this function returns. A script that needs the text later has to
    // copy it during the call.
    RevertiveRecord record(device, index, text);
    deliver(script, record.get(), zarn_type::revertive);
}

void pressButton(zarn_client_callback& script, const std::string& panel, const std::string& control,
                 const std::string& command) {
    ButtonRecord record(panel, control, command);
    deliver(script, record.get(), zarn_type::button);
}

void sendTimerTick(zarn_client_callback& script, int timerId) {
    // The number itself travels in the pointer, which must not be dereferenced. Going through
    // intptr_t matches the width of a pointer first.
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
    // The copy is taken before the hand-back, after which the reply belongs to the script again
    // and may be gone.
    std::string copy(reply);
    deliver(script, reply, zarn_type::handBack);
    return copy;
}

// ---- debug output ----

namespace {
// The writer is a plain function without an object, so this pointer tells it which capture
// receives the text.
DebugCapture* activeCapture = nullptr;
}

// Remembers the previous capture and writer, so captures can be nested. While an inner one lives,
// it alone receives the output. They must be destroyed in reverse order, as local variables are,
// or the wrong writer is put back.
DebugCapture::DebugCapture() : outer_(activeCapture) {
    activeCapture = this;
    outerWriter_ = platform::setDebugWriter(&DebugCapture::write);
}

DebugCapture::~DebugCapture() {
    // The writer is put back before the pointer, undoing the constructor's steps in reverse.
    platform::setDebugWriter(outerWriter_);
    activeCapture = outer_;
}

void DebugCapture::write(const char* text) {
    if (activeCapture != nullptr) {
        activeCapture->writes_.emplace_back(text);
    }
}

// Joins the writes with nothing between them, so line breaks appear only where the output
// contained them.
std::string DebugCapture::text() const {
    std::string all;
    for (const std::string& w : writes_) {
        all += w;
    }
    return all;
}

} // namespace panel_test
