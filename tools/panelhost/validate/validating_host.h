// The host side of the channel as the validator plays it: the emulator's host answers every
// command and keeps the panels, slots and timers; around it this host holds the script to the
// contract: command grammar, hand-backs, calls from the right thread at the right time, nothing
// after "AS". It can also withhold replies, to see a script cope with a host that has none.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "emulated_host.h"
#include "facility.h"
#include "host_command.h"
#include "host_link/zarn_client_callback.h"
#include "reply_ledger.h"
#include "rng.h"
#include "traffic_log.h"

namespace panelhost::validate {

// The controls a script named on a panel, for panels the host has no layout of.
struct AddressedPanel {
    bool shown = false;
    std::vector<std::string> ids; // first named first
    std::set<std::string> seen;
    std::map<std::string, std::vector<std::string>> entries; // list entries from "add="
};

// What a script has set up on its host.
struct WorldState {
    std::map<std::string, PanelState, PanelIdLess> panels; // panels with a layout
    std::map<std::string, AddressedPanel> addressed;       // every panel id the script named
    std::vector<Registration> registrations;
    std::map<int, TimerState> timers;
};

// A view of a WorldState, or of the live state of a host.
struct ScriptWorld {
    const std::map<std::string, PanelState, PanelIdLess>& panels;
    const std::map<std::string, AddressedPanel>& addressed;
    const std::vector<Registration>& registrations;
    const std::map<int, TimerState>& timers;

    static ScriptWorld of(const WorldState& state) {
        return {state.panels, state.addressed, state.registrations, state.timers};
    }
};

class ValidatingHost : public zarn_client_callback {
public:
    ValidatingHost(CheckContext& context, const Facility& facility,
                   const std::string& panelDirectory, std::uint64_t seed);
    ~ValidatingHost() override;
    ValidatingHost(const ValidatingHost&) = delete;
    ValidatingHost& operator=(const ValidatingHost&) = delete;

    char* callback(void* data, int type) override;

    // The panel directory text to give the script.
    const std::string& panelDirectoryText() const { return emulated_.panelDirectoryText(); }

    // Around every call into the script: the export, each callback and the destruction. Calls
    // into the host are allowed only between these, on the same thread. Every owed reply must
    // be handed back before the next command and before the outermost call returns.
    void enterScript(const std::string& what);
    void leaveScript();
    void beginDestruction();
    void endDestruction();

    // Share of replies withheld (null) for the commands whose replies are read (SD, XI, TG,
    // RN) and for the panel commands (PS, PI, PR).
    void setNullReplyPercent(int percent);

    // While on, every call that reaches this host is a violation of the rule, with the reason.
    void forbidCalls(Rule rule, const std::string& reason);
    void allowCalls();

    std::uint64_t callCount() const;    // type 0 and type 5 calls received
    std::uint64_t commandCount() const; // type 0 calls received
    std::string lastCommand() const;
    int asCount() const;

    // A revertive the host owes the script (after a poll or a write), if any.
    std::optional<QueuedRevertive> takeQueuedRevertive();

    // Calls f with a view of what the script set up so far; the view is valid during f only.
    template <class F> auto withWorld(F&& f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(ScriptWorld{emulated_.panels(), addressed_, emulated_.registrations(),
                             emulated_.timers()});
    }
    WorldState snapshot() const;

private:
    struct Given {
        std::string command;
        std::size_t size = 0;
        bool owed = false;    // the script must hand it back
        bool overdue = false; // reported as not handed back in time
        bool ours = false;    // allocated here, not by the emulated host
        enum class State { Live, HandedBack, Released } state = State::Live;
    };
    struct OwedNull {
        std::string command;
        bool forward; // the emulated host's own reply was null: it waits for the hand-back
    };

    void checkContext(const std::string& what);
    char* receiveCommand(void* data);
    void receiveHandBack(char* buffer);
    void reportOverdue(const std::string& when);
    void note(const HostCommand& command);
    void track(char* buffer, const std::string& command, bool owed, bool ours);
    void retire(char* buffer);

    CheckContext& context_;
    TrafficLog traffic_;
    EmulatedHost emulated_;
    mutable std::mutex mutex_;
    Rng rng_;
    int nullPercent_ = 0;

    int depth_ = 0;
    std::thread::id thread_;
    bool inDestruction_ = false;
    int asCount_ = 0;
    std::optional<std::pair<Rule, std::string>> forbidden_;

    std::uint64_t calls_ = 0;
    std::uint64_t commands_ = 0;
    std::string lastCommand_;

    std::unordered_map<const char*, Given> given_;
    std::vector<char*> owed_; // owed and not yet handed back, in order
    std::deque<OwedNull> owedNulls_;
    int overdueNulls_ = 0;
    std::vector<char*> releaseAtReturn_; // replies never handed back, released after the call
    std::deque<char*> quarantine_;       // handed back or released, remembered a while
    std::map<std::string, AddressedPanel> addressed_;
};

} // namespace panelhost::validate
