// The host side of the channel and the judge of the script's part in it: answers every command
// the script sends, keeps the panels, their controls, the facility's slots, the registrations,
// the timers and the clock, accounts for every reply buffer, and reports every breach of the
// rulebook as a problem carrying its rule. It never calls the script: calls into the script go
// through a ScriptCall, and the revertives and ticks it owes are taken by the front end.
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

#include "capture_recorder.h"
#include "facility.h"
#include "host_command.h"
#include "host_link/zarn_client_callback.h"
#include "id_index.h"
#include "layout.h"
#include "problems.h"
#include "reply_ledger.h"
#include "reply_rules.h"
#include "script_call.h"
#include "state_observer.h"
#include "traffic_log.h"

namespace panelhost {

struct ControlState {
    std::string id;
    ControlKind kind = ControlKind::Button;
    std::string section;
    std::string label; // the layout's readable name, for views
    // "text", "statesheet", "value", "alarm", ...
    std::map<std::string, std::string, std::less<>> properties;
    std::vector<std::string> entries; // a list's entries, in order
    int selected = -1;                // index into entries, -1 for none
    bool enabled = true;

    std::string property(std::string_view name) const; // empty when never set
};

struct PanelState {
    std::string id;
    std::string file; // the layout file name, relative to the panel directory
    bool shown = false;
    std::string title;
    std::map<std::string, bool> sheets; // state sheet -> lit
    std::vector<ControlState> controls;
    // The controls by id, made by indexControls once they are in place; without it (or once
    // controls are added) find looks at each control in turn.
    IdIndex controlIndex;
    std::size_t indexedControls = 0;

    // The first control with this id, or null.
    ControlState* find(std::string_view control);
    const ControlState* find(std::string_view control) const;
    void indexControls();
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

class EmulatedHost;

// The panel directory as the host gives it to the script: absolute, normalised, with '/'
// separators and no trailing '/'; empty for none.
std::string panelDirectoryText(const std::filesystem::path& directory);

// When the script named layout files and the panel directory holds none of them (a wrong
// --panel-dir, most likely), the warning a front end gives at start; else empty.
std::string panelDirectoryWarning(const EmulatedHost& host);

// How problems name a call of the script into the host: the command text, or the kind of call.
std::string hostCallText(const void* data, int type);

// Orders panel ids as numbers where both are numbers.
struct PanelIdLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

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
    void breach(Rule rule, const std::string& message) override;
    bool inScriptCall() const { return depth_ > 0; }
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
    const std::deque<Problem>& problems() const { return problems_; }
    ProblemCounts problemCounts() const { return counts_; }
    bool tornDown() const { return tornDown_; }
    std::size_t outstandingReplies() const { return ledger_.outstanding(); }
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
    std::size_t owedRevertives() const { return queueSize_; }
    std::optional<QueuedRevertive> takeOwedRevertive();
    // The oldest owed revertive, left owed (null for none), valid until the queue changes; and
    // taking it.
    const QueuedRevertive* oldestOwedRevertive() const {
        return queueSize_ == 0 ? nullptr : &queue_[queueOldest_];
    }
    void dropOldestOwedRevertive();
    // Takes the oldest owed revertive of this slot, wherever it stands; false when none is owed.
    bool takeOwedRevertive(int device, int slot);
    // Drops the oldest owed revertives, keeping the newest keep.
    void dropOwedRevertives(std::size_t keep = 0);

    // Selects a list entry (-1 for none) as a press on the panel does.
    void selectEntry(std::string_view panel, std::string_view control, int index);

    // Null for the plain host, which answers every command from its facility.
    void setAnswerSource(AnswerSource* source) { answers_ = source; }

    void addObserver(StateObserver* observer);
    void removeObserver(StateObserver* observer);
    // Reports a problem; during a command it waits for the command's traffic entry.
    void report(Rule rule, const std::string& message, std::string_view cause,
                std::uint64_t trafficSeq = 0);

private:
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
    // RecordSink: each record made goes to the traffic log and the observers.
    void record(const CallRecord& record) override;
    char* receiveCommand(const char* data);
    void reportDeferred(std::uint64_t seq);
    void receiveHandBack(const char* data);
    void judgeCall(const void* data, int type);
    // Notes the numbers of the reserved bytes of the call's record, when it is the host's own.
    void watchReservedNumbers(const ScriptCallInfo& call);
    // The running call as problems name it; empty between calls.
    std::string cause() const;
    // The latest call into the script as problems name it.
    std::string callCause() const;
    Answer answer(const HostCommand& c, std::string_view text);
    Answer panelCommand(const HostCommand& c, std::string_view text);
    Answer controlCommand(const HostCommand& c, std::string_view text);
    Answer deviceCommand(const HostCommand& c, std::string_view text);
    Answer slotCommand(const HostCommand& c, std::string_view text);
    Answer timerCommand(const HostCommand& c, std::string_view text);

    // Where the layout file a PI or PS names lies inside the panel directory: worked out once
    // for each text of the field.
    const LayoutPlace& layoutPlace(std::string_view field);
    LayoutPlace findLayoutPlace(std::string_view field) const;
    // The layout file, read once in the session.
    const ReadLayout& readLayout(const LayoutPlace& place);
    PanelState* panelNamed(std::string_view id);
    PanelState* panelFor(std::string_view id, std::string_view text);
    void queueRevertive(int device, int slot, const std::string& text);
    // The devices rule for a command that names a device number.
    void judgeDevice(const HostCommand& c, std::string_view text);
    void dropRegistrations(int device);

    Facility facility_;
    std::filesystem::path panelDirectory_;
    std::string panelDirectoryText_;
    // The panel directory with its links resolved, when it could be; what a layout file must
    // lie in.
    std::optional<std::filesystem::path> canonicalDirectory_;
    TrafficLog& traffic_;
    ReplyLedger ledger_;
    AnswerSource* answers_ = nullptr;
    capture::Recorder recorder_;
    std::map<std::string, PanelState, PanelIdLess> panels_;
    std::vector<PanelState*> panelList_; // the same panels in the order prepared, by id:
    IdIndex panelIndex_;
    std::map<std::string, bool> layoutFiles_;
    std::map<std::string, LayoutPlace, std::less<>> layoutPlaces_; // by the field's text
    std::map<std::string, ReadLayout, std::less<>> readLayouts_;   // by file
    std::set<int> namedDevices_; // the device numbers SD replies gave
    bool lookupFailed_ = false;  // an SD had no reply, so 0 is the script's number for it
    std::vector<Registration> registrations_;
    std::vector<std::pair<long long, long long>> spans_; // a poll's, kept for the next
    std::map<int, TimerState> timers_;
    std::uint64_t timerOrder_ = 0;
    // The owed revertives: a ring whose entries keep their text storage for the next ones.
    std::vector<QueuedRevertive> queue_;
    std::size_t queueOldest_ = 0;
    std::size_t queueSize_ = 0;
    std::deque<Problem> problems_;
    ProblemCounts counts_;
    bool deferring_ = false; // inside one command: problems wait for its traffic entry
    std::vector<Problem> deferred_;
    std::vector<StateObserver*> observers_;
    std::int64_t now_ = 0;
    std::uint64_t commands_ = 0;

    // The running call into the script, and its record: the recorder's own, or a copy when a
    // call inside it records over that.
    int depth_ = 0;
    ScriptCallInfo call_;
    const CallRecord* callRecord_ = nullptr;
    CallRecord keptCall_;
    const CallRecord* latestRecord_ = nullptr; // the recorder's latest, valid during its call
    std::uint64_t callSeq_ = 0;
    int callsInCall_ = 0;     // calls the script made into the host during it
    bool asInCall_ = false;   // "AS" came during it
    std::string lastCommand_; // of the running call, kept only when a problem may quote it
    bool keepLastCommand_ = false;
    std::string_view commandInProgress_; // the command the host is answering
    bool tornDown_ = false;              // "AS" received
    // The numbers the running call's record holds in its reserved bytes, and which bytes: a
    // command that carries one shows that the script read them.
    struct ReservedNumber {
        const char* number = nullptr;
        const char* bytes = nullptr;
    };
    ReservedNumber reservedShown_[2];
};

} // namespace panelhost
