// The host side of the channel as the validator plays it: answers every command from the
// facility like the emulator does, and holds the script to the contract while it does: command
// grammar, hand-backs, calls from the right thread at the right time, nothing after "AS". It
// also notes what the script set up (panels, controls, list entries, slots, timers) for the
// storms to aim at.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "facility.h"
#include "host_command.h"
#include "host_link/zarn_client_callback.h"
#include "layout.h"
#include "rng.h"

namespace panelhost::validate {

// What a script has set up on its host, as far as the host can tell from the commands.
struct ScriptWorld {
    struct Panel {
        std::string file;  // the layout path as the script sent it
        bool shown = false;
        std::shared_ptr<const Layout> layout; // when the file exists and reads
        std::vector<std::string> addressed;    // control ids the script named, first seen first
        std::set<std::string> addressedSet;
        std::map<std::string, std::vector<std::string>> listEntries; // from "add=" texts
    };
    struct Range {
        int first;
        int last;
    };

    std::map<std::string, Panel> panels; // by panel id
    std::map<int, std::vector<Range>> registered;
    std::map<int, int> timers; // running timer id -> period
};

class ValidatingHost : public zarn_client_callback {
public:
    ValidatingHost(CheckContext& context, const Facility& facility, std::uint64_t seed);
    ~ValidatingHost() override;
    ValidatingHost(const ValidatingHost&) = delete;
    ValidatingHost& operator=(const ValidatingHost&) = delete;

    char* callback(void* data, int type) override;

    // Around every call into the script: the export, each callback and the destruction. Calls
    // into the host are allowed only between these, on the same thread. At the end of the
    // outermost call every owed reply must have been handed back.
    void enterScript();
    void leaveScript();
    void beginDestruction();
    void endDestruction();

    // Share of null replies to the commands whose replies are read (SD, XI, TG, RN) and to the
    // panel commands (PS, PI, PR); the rest always get a reply of some kind.
    void setNullReplyPercent(int percent);

    // While on, every call that reaches this host is a violation of the rule, with the reason.
    void forbidCalls(Rule rule, const std::string& reason);
    void allowCalls();

    std::uint64_t callCount() const;    // type 0 and type 5 calls received
    std::uint64_t commandCount() const; // type 0 calls received
    std::string lastCommand() const;
    int asCount() const;

    // A copy of what the script set up so far.
    ScriptWorld world() const;
    // Calls f with what the script set up so far, without copying it.
    template <class F> auto withWorld(F&& f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(const_cast<const ScriptWorld&>(world_));
    }

private:
    struct Given {
        std::string command;
        std::size_t size = 0;
        bool owed = false;      // the script must hand it back
        bool overdue = false;   // reported as not handed back in time
        enum class State { Live, HandedBack, Released } state = State::Live;
    };

    void checkContext(const char* what);
    char* receiveCommand(const char* text);
    void receiveHandBack(char* buffer);
    void reportOverdue(const std::string& when);
    std::optional<std::string> replyFor(const HostCommand& command);
    void observe(const HostCommand& command);
    char* give(const std::string& command, const std::optional<std::string>& reply, bool owed);
    void retire(char* buffer);
    std::shared_ptr<const Layout> layoutFor(const std::string& path);

    CheckContext& context_;
    const Facility& facility_;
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
    std::vector<char*> owed_;            // given, owed and not yet handed back, in order
    std::deque<std::string> owedNulls_;  // RN commands whose null reply is owed
    int overdueNulls_ = 0;
    std::vector<char*> releaseAtReturn_; // replies never handed back, released after the call
    std::deque<char*> quarantine_;       // handed back or released, kept a while to catch reuse

    ScriptWorld world_;
    std::map<std::string, std::string> properties_; // "panel\ncontrol\nproperty" -> value
    std::map<std::string, std::shared_ptr<const Layout>> layouts_;
};

// Checks a command text beyond its field list: the yes/no flag of IW and the option of IR.
// Empty when well-formed, else what is wrong.
std::string commandError(const std::string& text);

} // namespace panelhost::validate
