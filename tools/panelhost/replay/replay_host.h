// The host's side of a capture, played to a script: each command is answered with the reply
// captured for it, every reply buffer is accounted for by the rulebook's reply rules, and every
// call on the channel is recorded as capture lines, to be set beside the captured ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture_events.h"
#include "capture_recorder.h"
#include "host_link/zarn_client_callback.h"
#include "reply_ledger.h"
#include "script_call.h"

namespace panelhost {

class ReplayHost final : public zarn_client_callback, public CallSide {
public:
    explicit ReplayHost(const capture::Capture& capture);

    // The captured call being made again: the n-th command the script sends during it gets the
    // reply of the n-th captured command when both texts are the same; any other command the
    // reply captured first for its text anywhere, or null.
    void play(const capture::Event& event);

    // What came on the channel, call by call, in the lines of a capture.
    const std::vector<capture::Line>& lines() const { return lines_; }
    // Breaches of the rulebook the script made as it was played to (a reply not handed back,
    // an exception out of a call, ...).
    const std::vector<std::string>& breaches() const { return breaches_; }

    // The script to host side of the channel.
    char* callback(void* data, int type) override;

    // CallSide.
    void beginScriptCall(const ScriptCallInfo& call) override;
    void endScriptCall() override;
    void breach(Rule rule, const std::string& message) override;
    capture::Recorder* recorder() override { return &recorder_; }

private:
    char* command(const char* text);
    void note(Rule rule, const std::string& message);

    ReplyLedger ledger_;
    capture::Recorder recorder_;
    std::vector<capture::Line> lines_;
    std::vector<std::string> breaches_;
    std::map<std::string, capture::Text> firstReplies_;
    const capture::Event* event_ = nullptr;
    std::vector<const capture::Line*> commands_; // the captured commands of the event
    std::size_t sent_ = 0;                       // commands the script sent during it
    std::int64_t now_ = 0;                       // the captured time of the event
    int depth_ = 0;
    std::string cause_;
};

} // namespace panelhost
