// The host side of the channel: answers every command the script sends and keeps what the
// commands leave (the panels and their controls, the facility's slots, the registrations, the
// timers and the clock), with its judge (call_judge.h) beside it, which accounts for every reply
// buffer and reports every breach of the rulebook as a problem carrying its rule. It never calls
// the script: calls into the script go through a ScriptCall, and the revertives and ticks it
// owes are taken by the front end.
//
// The commands are answered by the families of the command table, one file each:
// panel_commands.cpp, control_commands.cpp, device_commands.cpp, slot_commands.cpp and
// timer_commands.cpp; emulated_host.cpp holds the channel, the recording and the dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "call_judge.h"
#include "capture_recorder.h"
#include "facility.h"
#include "host_command.h"
#include "host_link/zarn_client_callback.h"
#include "host_state.h"
#include "id_index.h"
#include "layout.h"
#include "owed_revertives.h"
#include "problems.h"
#include "reply_rules.h"
#include "script_call.h"
#include "state_observer.h"
#include "traffic_log.h"

namespace panelhost {

class EmulatedHost;

// The panel directory as the host gives it to the script: absolute, normalised, with '/'
// separators and no trailing '/'; empty for none.
std::string panelDirectoryText(const std::filesystem::path& directory);

// When the script named layout files and the panel directory holds none of them (a wrong
// --panel-dir, most likely), the warning a front end gives at start; else empty.
std::string panelDirectoryWarning(const EmulatedHost& host);

// Where the host's replies come from. The host always answers from its facility and keeps its
// state (panels, slots, registrations, timers) as the commands say; a source may then give the
// script another reply: a capture's (replay, diff), or fewer or more replies than the facility
// has (the validator).
class AnswerSource {
public:
    virtual ~AnswerSource() = default;
    // The reply the script gets for the command text; own is the facility's (none: null).
    virtual std::optional<std::string> answer(const std::string& text, ReplyRule rule,
                                              std::optional<std::string> own) = 0;
};

class EmulatedHost final : public zarn_client_callback,
                           public CallSide,
                           private capture::RecordSink {
public:
    EmulatedHost(Facility facility, std::filesystem::path panelDirectory, TrafficLog& traffic);
    ~EmulatedHost() override = default;

    // The channel, script to host: command texts and hand-backs.
    char* callback(void* data, int type) override;

    // The panel directory as given to the script.
    const std::string& panelDirectoryText() const { return panelDirectoryText_; }
    // Gives it in another spelling of the same directory (a separator at its end or doubled),
    // or empty, so that the script names its layout files bare; they are read from the
    // directory all the same.
    void givePanelDirectoryAs(std::string text) { panelDirectoryText_ = std::move(text); }

    // CallSide: a ScriptCall tells the host that a call into the script runs; the host records
    // it. Replies are accounted for when it ends, and the call is judged: a destruction sends
    // "AS", a call that must send nothing sends nothing.
    void beginScriptCall(const ScriptCallInfo& call) override;
    void endScriptCall(const ScriptCallInfo& call, const void* result) override;
    void breach(Rule rule, const std::string& message) override { judge_.breach(rule, message); }
    bool inScriptCall() const { return judge_.inCall(); }
    // The record of every call on the channel: the traffic log's, and a capture file's or a
    // list's when the front end opens one.
    capture::Recorder& recorder() { return recorder_; }

    // State, for the session and front ends.
    const std::map<std::string, PanelState, PanelIdLess>& panels() const { return panels_; }
    const PanelState* findPanel(std::string_view id) const;
    const Facility& facility() const { return facility_; }
    const std::vector<Registration>& registrations() const { return registrations_; }
    bool registered(int device, int slot) const;
    // Every layout file PI and PS named inside the panel directory (relative to it), and
    // whether it could be read.
    const std::map<std::string, bool>& layoutFiles() const { return layoutFiles_; }
    const std::map<int, TimerState>& timers() const { return timers_; }
    // The latest problems (the oldest go first past a bound) and the count of all of them.
    const std::deque<Problem>& problems() const { return judge_.problems(); }
    ProblemCounts problemCounts() const { return judge_.counts(); }
    bool tornDown() const { return judge_.tornDown(); }
    std::size_t outstandingReplies() const { return judge_.outstandingReplies(); }
    std::uint64_t commandCount() const { return commands_; }

    // The clock, in milliseconds. Ticks fall due on it one at a time: takeDueTick moves the
    // clock to the first tick due at or before until, schedules that timer's next tick and
    // returns its id; with none due it returns nothing and the clock stays.
    std::int64_t now() const { return now_; }
    std::optional<std::int64_t> nextTimerDue() const;
    std::optional<int> takeDueTick(std::int64_t until);
    // Moves the clock on to until; never back.
    void advanceClockTo(std::int64_t until);

    // Stores a slot as the device itself would; its revertive is owed when it is registered.
    // False for an unknown device.
    bool storeSlot(int device, int slot, std::string_view text);
    // The revertives the host owes the script, oldest first.
    std::size_t owedRevertives() const { return owed_.size(); }
    std::optional<QueuedRevertive> takeOwedRevertive();
    // The oldest owed revertive, left owed (null for none), valid until the queue changes; and
    // taking it.
    const QueuedRevertive* oldestOwedRevertive() const { return owed_.oldest(); }
    void dropOldestOwedRevertive() { owed_.dropOldest(); }
    // Takes the oldest owed revertive of this slot, wherever it stands; false when none is owed.
    bool takeOwedRevertive(int device, int slot) { return owed_.take(device, slot); }
    // Drops the oldest owed revertives, keeping the newest keep.
    void dropOwedRevertives(std::size_t keep = 0) { owed_.dropAllBut(keep); }

    // Selects a list entry (-1 for none) as a press on the panel does.
    void selectEntry(std::string_view panel, std::string_view control, int index);

    // Null for the plain host, which answers every command from its facility.
    void setAnswerSource(AnswerSource* source) { answers_ = source; }

    void addObserver(StateObserver* observer);
    void removeObserver(StateObserver* observer);
    // Reports a problem; during a command it waits for the command's traffic entry.
    void report(Rule rule, const std::string& message, std::string_view cause,
                std::uint64_t trafficSeq = 0) {
        judge_.report(rule, message, cause, trafficSeq);
    }

private:
    // What the host answers a command: a reply text, or none (null).
    struct Answer {
        std::optional<std::string> reply;
    };
    // Where the layout file a PI or PS names lies, for one text of the field.
    struct LayoutPlace {
        std::optional<std::filesystem::path> path; // nothing when refused
        std::string file;                          // relative to the panel directory
        std::string why;                           // why it was refused
    };
    // A layout file as read, once in the session.
    struct ReadLayout {
        std::optional<Layout> layout;
        std::string why; // why there is none
    };

    // ---- the channel (emulated_host.cpp)
    // RecordSink: each record made goes to the traffic log and the observers. A call is
    // recorded when the log keeps records or an observer takes them; a hand-back always, as the
    // judge names it by the reply it returns, which only its record knows.
    bool keeps(Call kind) const override;
    void record(const CallRecord& record) override;
    // Whether the log or an observer takes the traffic, asked as a call into the script begins
    // (and as observers come and go): what they take changes between calls.
    void askWhoTakesTraffic();
    char* receiveCommand(const char* data);
    void receiveHandBack(const char* data);
    // The facility's answer by the command's family.
    Answer answer(const HostCommand& c, std::string_view text);

    // ---- panels: PS, PI, PR (panel_commands.cpp)
    Answer panelCommand(const HostCommand& c, std::string_view text);
    Answer removePanel(std::string_view id, std::string_view text);
    Answer preparePanel(const HostCommand& c, std::string_view text);
    // Where the layout file a PI or PS names lies inside the panel directory: worked out once
    // for each text of the field.
    const LayoutPlace& layoutPlace(std::string_view field);
    LayoutPlace findLayoutPlace(std::string_view field) const;
    // The layout file, read once in the session.
    const ReadLayout& readLayout(const LayoutPlace& place);
    PanelState* addPanel(PanelState panel);
    PanelState* panelNamed(std::string_view id);
    PanelState* panelFor(std::string_view id, std::string_view text);

    // ---- controls: TP, TG, CE, CD, XI (control_commands.cpp)
    Answer controlCommand(const HostCommand& c, std::string_view text);
    Answer listControls(const HostCommand& c, std::string_view text);
    // The control a command names, through addressed_; null (reported) when there is none.
    ControlState* addressControl(std::string_view panel, std::string_view control,
                                 std::string_view text);
    ControlState* controlFor(PanelState& panel, std::string_view id, std::string_view text);
    // The value of a property of the control, made empty when it was never set.
    std::string& propertyValue(ControlState& control, std::string_view property);
    Answer controlProperty(const ControlState& control, std::string_view property);
    // TP: false when the setting changed nothing, being refused.
    bool setControl(ControlState& control, std::string_view setting, std::string_view text);
    bool selectEntryNamed(ControlState& control, std::string_view entry, std::string_view text);

    // ---- devices: SD, RN (device_commands.cpp)
    Answer deviceCommand(const HostCommand& c, std::string_view text);
    // The device number an SD reply gives the script, or its lack.
    void noteDeviceReply(const std::optional<std::string>& reply);
    // The devices rule, for a command whose row says the device it names was looked up.
    void judgeDevice(const HostCommand& c, std::string_view text);

    // ---- slots: IR, IU, IP, IW (slot_commands.cpp)
    Answer slotCommand(const HostCommand& c, std::string_view text);
    void writeSlot(const HostCommand& c, bool known, std::string_view text);
    // Where a device's slot keeps its text (made empty when never set); null for no such device.
    std::string* slotStorage(int device, int slot);
    void registerSlots(const HostCommand& c);
    void pollSlots(const HostCommand& c, const Device* device, std::string_view text);
    void dropRegistrations(int device);

    // ---- timers: ET (timer_commands.cpp)
    Answer timerCommand(const HostCommand& c, std::string_view text);

    Facility facility_;
    std::filesystem::path panelDirectory_;
    std::string panelDirectoryText_;
    // The panel directory with its links resolved, when it could be; what a layout file must
    // lie in.
    std::optional<std::filesystem::path> canonicalDirectory_;
    TrafficLog& traffic_;
    std::vector<StateObserver*> observers_;
    CallJudge judge_{observers_};
    AnswerSource* answers_ = nullptr;
    capture::Recorder recorder_;
    bool trafficTaken_ = true;
    std::uint64_t commands_ = 0;
    std::string_view commandInProgress_; // the command the host is answering

    // Panels and controls.
    std::map<std::string, PanelState, PanelIdLess> panels_;
    std::vector<PanelState*> panelList_; // the same panels in the order prepared, by id:
    IdIndex panelIndex_;
    std::map<std::string, bool> layoutFiles_;
    std::map<std::string, LayoutPlace, std::less<>> layoutPlaces_; // by the field's text
    // The control the latest control command named, and the property its TP set: the script
    // addresses one control command after command (the TP of each revertive of a shown slot),
    // so the names are compared with the last ones before they are looked up again. Forgotten
    // when a panel's controls are laid out again.
    struct AddressedControl {
        std::string panel, control, property;
        PanelState* panelState = nullptr;
        ControlState* state = nullptr; // null: nothing addressed
        std::string* value = nullptr;  // the property's, null before a TP set one
    };
    AddressedControl addressed_;
    std::map<std::string, ReadLayout, std::less<>> readLayouts_;   // by file

    // Devices and slots.
    std::set<int> namedDevices_; // the device numbers SD replies gave
    bool lookupFailed_ = false;  // an SD had no reply, so 0 is the script's number for it
    std::vector<Registration> registrations_;
    std::vector<std::pair<long long, long long>> spans_; // a poll's, kept for the next
    OwedRevertives owed_;
    // The slot stored last, found again without looking up its device and slot: a device
    // reports one slot again and again. The facility's devices and their slots stay where they
    // are for the session.
    struct StoredSlot {
        int device = 0;
        int slot = 0;
        std::string* text = nullptr; // null before the first
    };
    StoredSlot lastSlot_;

    // Timers and the clock.
    std::map<int, TimerState> timers_;
    std::uint64_t timerOrder_ = 0;
    std::int64_t now_ = 0;
};

} // namespace panelhost
