// The host side of the channel as the validator plays it. The emulator's host answers every
// command and judges the script by the rulebook; every problem it finds under a rule of the
// contract becomes a violation of the check. Around it this host adds what the emulator cannot
// see: which thread calls, and calls that must not come at all while another object is on
// trial. It may also have the emulator withhold replies, or answer commands whose replies are
// ignored, to see a script cope with a host that has fewer or more of them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "checks/check.h"
#include "emulated_host.h"
#include "facility.h"
#include "host_link/zarn_client_callback.h"
#include "rng.h"
#include "script_call.h"
#include "script_world.h"
#include "state_observer.h"
#include "traffic_log.h"

namespace panelhost::validate {

class ValidatingHost : public zarn_client_callback,
                       public CallSide,
                       private StateObserver,
                       private AnswerSource {
public:
    ValidatingHost(CheckContext& context, const Facility& facility,
                   const std::string& panelDirectory, std::uint64_t seed);
    ~ValidatingHost() override;
    ValidatingHost(const ValidatingHost&) = delete;
    ValidatingHost& operator=(const ValidatingHost&) = delete;

    // Any thread may call; the calls reach the emulator one at a time.
    char* callback(void* data, int type) override;

    // CallSide: the calls into the script this host's object receives.
    void beginScriptCall(const ScriptCallInfo& call) override;
    void endScriptCall(const ScriptCallInfo& call, const void* result) override;
    void breach(Rule rule, const std::string& message) override;

    // The panel directory text to give the script.
    const std::string& panelDirectoryText() const { return emulated_.panelDirectoryText(); }

    // Share of replies withheld (null) for the commands whose replies are read (SD, XI, TG,
    // RN) and for the panel commands (PS, PI, PR).
    void setNullReplyPercent(int percent);

    // While on, every call that reaches this host is a violation of the rule, with the reason.
    void forbidCalls(Rule rule, const std::string& reason);
    void allowCalls();

    std::uint64_t commandCount() const;
    // The warning for a panel directory that holds none of the layout files the script named.
    std::string panelDirectoryWarning() const;
    // "AS" has come.
    bool tornDown() const;

    // A revertive the host owes the script (after a poll or a write), if any.
    std::optional<QueuedRevertive> takeOwedRevertive();

    // Calls f with a view of what the script set up so far; the view is valid during f only.
    template <class F> auto withWorld(F&& f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(storm::ScriptWorld{emulated_.panels(), addressed_.panels(),
                                    emulated_.registrations(), emulated_.timers()});
    }
    storm::WorldState snapshot() const;

private:
    // StateObserver, called by the emulator while this host holds its lock.
    void problem(const Problem& problem) override;
    void command(const HostCommand& command) override;
    // AnswerSource: fewer or more replies than the facility has.
    std::optional<std::string> answer(const std::string& text, ReplyRule rule,
                                      std::optional<std::string> own) override;

    CheckContext& context_;
    TrafficLog traffic_;
    EmulatedHost emulated_;
    mutable std::mutex mutex_;
    storm::Rng rng_;
    int nullPercent_ = 0;
    std::thread::id thread_;
    // The host of the call into a script that runs around this host's, on this thread.
    const ValidatingHost* outer_ = nullptr;
    std::optional<std::pair<Rule, std::string>> forbidden_;
    storm::AddressBook addressed_;
};

} // namespace panelhost::validate
