// The host side of the channel: answers every command the script sends, keeps the panels, their
// controls, the facility's slots, the registrations and the timers, and accounts for every reply
// buffer. It never calls the script; revertives it owes are queued for the session to deliver.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "facility.h"
#include "host_command.h"
#include "host_link/zarn_client_callback.h"
#include "layout.h"
#include "problems.h"
#include "reply_ledger.h"
#include "state_observer.h"
#include "traffic_log.h"

namespace panelhost {

struct ControlState {
    std::string id;
    ControlKind kind = ControlKind::Button;
    std::string section;
    std::string label;                             // the layout's readable name, for views
    std::map<std::string, std::string> properties; // "text", "statesheet", "value", "alarm", ...
    std::vector<std::string> entries;              // a list's entries, in order
    int selected = -1;                             // index into entries, -1 for none
    bool enabled = true;

    std::string property(const std::string& name) const; // empty when never set
};

struct PanelState {
    std::string id;
    std::string file; // the layout file name, relative to the panel directory
    bool shown = false;
    std::string title;
    std::map<std::string, bool> sheets; // state sheet -> lit
    std::vector<ControlState> controls;

    ControlState* find(const std::string& control);
    const ControlState* find(const std::string& control) const;
};

struct TimerState {
    int id = 0;
    int period = 0;
    std::int64_t nextDue = 0;
    std::uint64_t order = 0; // start order, for ticks due at the same time
};

struct Registration {
    int device = 0;
    int first = 0;
    int last = 0;
};

struct QueuedRevertive {
    int device = 0;
    int slot = 0;
    std::string text;
};

// The panel directory as the host gives it to the script: absolute, normalised, with '/'
// separators and no trailing '/'; empty for none.
std::string panelDirectoryText(const std::filesystem::path& directory);

// Orders panel ids as numbers where both are numbers.
struct PanelIdLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class EmulatedHost final : public zarn_client_callback {
public:
    EmulatedHost(Facility facility, std::filesystem::path panelDirectory, TrafficLog& traffic);
    ~EmulatedHost() override = default;

    // The channel, script to host: type 0 command texts, type 5 hand-backs.
    char* callback(void* data, int type) override;

    // The panel directory as given to the script.
    const std::string& panelDirectoryText() const { return panelDirectoryText_; }

    // Scope of one call into the script (the export, an event, the destructor): replies are
    // accounted for when it ends. cause names the call in problems.
    void beginScriptCall(const std::string& cause, std::uint64_t trafficSeq);
    void endScriptCall();
    bool inScriptCall() const { return inCall_; }

    // State, for the session and front ends.
    const std::map<std::string, PanelState, PanelIdLess>& panels() const { return panels_; }
    PanelState* findPanel(const std::string& id);
    const PanelState* findPanel(const std::string& id) const;
    const Facility& facility() const { return facility_; }
    const std::vector<Registration>& registrations() const { return registrations_; }
    bool registered(int device, int slot) const;
    const std::map<int, TimerState>& timers() const { return timers_; }
    const std::vector<Problem>& problems() const { return problems_; }
    bool tornDown() const { return tornDown_; }
    std::size_t outstandingReplies() const { return ledger_.outstanding(); }

    // The clock, in milliseconds; the session moves it.
    std::int64_t now() const { return now_; }
    void setNow(std::int64_t ms) { now_ = ms; }
    // The timer due first at or before until (earliest due, then earliest started), if any.
    std::optional<int> dueTimer(std::int64_t until) const;
    // Moves the clock to the timer's due time and schedules its next tick.
    void fireTimer(int id);

    // Stores a slot as the device itself would and queues its revertive when registered.
    // False for an unknown device.
    bool storeSlot(int device, int slot, const std::string& text);
    std::deque<QueuedRevertive>& queue() { return queue_; }
    std::size_t queuedRevertives() const { return queue_.size(); }

    // Selects a list entry (-1 for none) as a press on the panel does.
    void selectEntry(const std::string& panel, const std::string& control, int index);

    void addObserver(StateObserver* observer);
    void removeObserver(StateObserver* observer);
    void report(Severity severity, const std::string& message, const std::string& cause,
                std::uint64_t trafficSeq = 0);
    // Adds an entry at the current time to the traffic log and tells observers; returns its seq.
    std::uint64_t logTraffic(Direction direction, int type, std::string text, bool hasReply = false,
                             std::optional<std::string> reply = {});

private:
    struct Answer {
        std::optional<std::string> reply;
    };
    Answer answer(const std::string& text);
    Answer panelCommand(const HostCommand& c, const std::string& text);
    Answer controlCommand(const HostCommand& c, const std::string& text);
    Answer deviceCommand(const HostCommand& c, const std::string& text);
    Answer slotCommand(const HostCommand& c, const std::string& text);
    Answer timerCommand(const HostCommand& c, const std::string& text);

    // The layout file a PI or PS names, inside the panel directory; empty when refused.
    std::optional<std::filesystem::path> layoutPath(const std::string& field,
                                                    std::string& why) const;
    PanelState* panelFor(const std::string& id, const std::string& text);
    ControlState* controlFor(const std::string& panel, const std::string& control,
                             const std::string& text);
    void queueRevertive(int device, int slot);
    void dropRegistrations(int device);

    Facility facility_;
    std::filesystem::path panelDirectory_;
    std::string panelDirectoryText_;
    TrafficLog& traffic_;
    ReplyLedger ledger_;
    std::map<std::string, PanelState, PanelIdLess> panels_;
    std::vector<Registration> registrations_;
    std::map<int, TimerState> timers_;
    std::uint64_t timerOrder_ = 0;
    std::deque<QueuedRevertive> queue_;
    std::vector<Problem> problems_;
    bool deferring_ = false; // inside one command: problems wait for its traffic entry
    std::vector<Problem> deferred_;
    std::vector<StateObserver*> observers_;
    std::int64_t now_ = 0;
    bool inCall_ = false;
    std::string callCause_;
    std::uint64_t callSeq_ = 0;
    std::string currentCommand_;
    bool tornDown_ = false; // "AS" received
};

} // namespace panelhost
