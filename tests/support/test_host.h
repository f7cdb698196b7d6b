// Test support for scripts: a panel host double, builders of the records the host passes, the
// event calls the host makes, and a capture of the debug output.
//
//   panel_test::TestHost host;                      // declare it before the script: the
//   MyPanel panel(&host, "panels");                 // script sends "AS" to it on destruction
//   host.answerPrefix("SD", "12 0");                // every SD command gets the reply 12 0
//   host.answer("RN 7 1 5", "CAM 5");               // this exact command gets CAM 5
//   panel_test::pressButton(panel, "1", "MixerInput");
//   EXPECT_THAT(host.commands(), testing::Contains("PS '2' 'panels/Mixer_Inputs.zarn_ui'"));
//
// TestHost checks the ownership rules of the channel by itself and fails the running test
// (ADD_FAILURE) when the script breaks them; the test needs no code for that.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"
#include "reply_ledger.h"

namespace panel_test {

// A reply of the host to a command: a text, or std::nullopt for a null reply.
using Reply = std::optional<std::string>;

// The panel host's callback object, as a script sees it.
//
// Records every command text (type 0) in order and every hand-back (type 5). Answers each
// command from the rules the test sets: an exact rule for the whole text first, then the
// prefix rule with the longest matching prefix, then the responder; with none of these the
// reply is null. Each non-null reply is a fresh buffer of the emulator's reply ledger, which
// holds the script to the reply rules of the command table.
//
// Fails the test when the script
//   - hands back (type 5) a pointer the host never gave, or one it already handed back, or one
//     it owed but kept past the next command;
//   - hands back a reply that is never handed back, or null when no null reply is owed;
//   - keeps a reply it owes: the replies of the commands that are handed back when not null,
//     and every reply of those that are handed back always, null included. Owed replies are
//     checked when the next command arrives, at verifyHandBacks() and on destruction;
//   - calls the host with a type other than 0 or 5, or type 0 with a null text.
// A handed-back buffer stays allocated a while but is overwritten (and poisoned under
// AddressSanitizer), so a script that reads it afterwards is caught.
class TestHost : public zarn_client_callback {
public:
    TestHost();
    // Runs verifyHandBacks().
    ~TestHost() override;
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    char* callback(void* data, int type) override;

    // Rules for replies; a later rule for the same text or prefix replaces the earlier one.
    // Rules stay in force for every later command.
    void answer(const std::string& command, Reply reply);      // the whole command text
    void answerPrefix(const std::string& prefix, Reply reply); // e.g. "SD" or "RN 7 1 "
    // Answers every command that no rule covers (e.g. to give a sequence of replies).
    void answerWith(std::function<Reply(const std::string& command)> responder);
    void clearAnswers();

    // Every command text received, in order.
    const std::vector<std::string>& commands() const { return commands_; }
    // The received commands that begin with prefix, in order.
    std::vector<std::string> commandsStartingWith(const std::string& prefix) const;
    // Forgets the recorded commands and the hand-back count; owed replies stay owed.
    void clearCommands();

    // Number of type-5 calls received (null ones included) since construction or
    // clearCommands().
    int handBackCount() const { return handBackCount_; }

    // Fails the test for every reply the script still owes (each one reported once).
    void verifyHandBacks();

private:
    Reply replyFor(const std::string& command) const;

    std::vector<std::string> commands_;
    int handBackCount_ = 0;
    std::vector<std::pair<std::string, Reply>> exact_;
    std::vector<std::pair<std::string, Reply>> prefixes_;
    std::function<Reply(const std::string&)> responder_;
    panelhost::ReplyLedger ledger_{panelhost::ReplyLedger::Returned::Poisoned};
};

// A revertive record (type 1) whose text area is sized to its text. The fields the script must
// not read hold a marker pattern.
class RevertiveRecord {
public:
    RevertiveRecord(int device, int index, const std::string& text);
    revertive_record* get() { return reinterpret_cast<revertive_record*>(storage_.data()); }

private:
    std::vector<std::int32_t> storage_;
};

// A button record (type 2) with its texts and the parsed_command built from the text the
// control reports ("alarm=ack", a list entry's "value=001 - CAM 1", or "" for a plain press).
class ButtonRecord {
public:
    ButtonRecord(const std::string& panel, const std::string& control,
                 const std::string& command = "");
    ButtonRecord(const ButtonRecord&) = delete;
    ButtonRecord& operator=(const ButtonRecord&) = delete;
    button_record* get() { return &record_; }

private:
    std::string panel_;
    std::string control_;
    parsed_command command_;
    button_record record_;
};

// The events the host delivers, each as one callback of the script. The script must return
// null for all of them but type 3; anything else fails the test.
void sendRevertive(zarn_client_callback& script, int device, int index, const std::string& text);
void pressButton(zarn_client_callback& script, const std::string& panel, const std::string& control,
                 const std::string& command = "");
void sendTimerTick(zarn_client_callback& script, int timerId);
// A parent command (type 3; null allowed): copies the script's reply and hands its buffer back
// with type 5, as the host does. std::nullopt when the script returned null; an empty buffer
// (an empty reply must come as null) fails the test.
Reply sendParentCommand(zarn_client_callback& script, const char* command);

// Collects what is written to the platform debug output while it lives, instead of writing it
// out. Captures nest: the innermost one collects.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // One entry per debugOutput call, in order.
    const std::vector<std::string>& writes() const { return writes_; }
    // All writes joined.
    std::string text() const;
    void clear() { writes_.clear(); }

private:
    static void write(const char* text);

    std::vector<std::string> writes_;
    DebugCapture* outer_;
    void (*outerWriter_)(const char*);
};

} // namespace panel_test
