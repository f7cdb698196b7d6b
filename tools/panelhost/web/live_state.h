// What the pages show, as JSON: a snapshot of everything, and the changes since the last update.
// Lives on the panel thread: it watches the session and reads it only there.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "change_history.h"
#include "session.h"
#include "state_observer.h"

namespace panelhost::web {

class LiveState final : public StateObserver {
public:
    static constexpr std::size_t trafficShown = 400; // entries a page keeps, newest first
    static constexpr std::size_t historyShown = 200; // history rows a page keeps, newest first
    static constexpr std::size_t changesShown = 256; // slot changes of one row a page gets

    // sessionId names this run of panelhost to its pages: a page that reconnects to another
    // session knows everything it holds is gone.
    LiveState(Session& session, std::string sessionId);
    ~LiveState() override;
    LiveState(const LiveState&) = delete;
    LiveState& operator=(const LiveState&) = delete;

    const std::string& sessionId() const { return sessionId_; }
    // The device whose slot ranges the slot table shows, if the facility declares any.
    std::optional<int> slotDevice() const { return slotDevice_; }

    // Everything a new page needs.
    std::string snapshot();
    // The changes since the last call, or nothing if there were none. An update holds at most
    // the last trafficShown traffic entries and historyShown history rows: a page keeps no more.
    std::optional<std::string> takeUpdate();
    // The last limit entries of the whole traffic log whose command word is one of words, in any
    // case (all entries for none), oldest first.
    std::string trafficLog(const std::set<std::string>& words, std::size_t limit) const;
    // The last limit history rows that match, oldest first, as JSON.
    std::string historyLog(const HistoryFilter& filter, std::size_t limit);
    // What an export of the history needs, to be written on another thread.
    HistoryCsv historyCsv(const HistoryFilter& filter);

    // The slot changes of what runs between begin and end make one history row: a press (the
    // control named), a slot set, a parent command. Changes outside one are grouped by the call
    // into the script that made them.
    void beginPress(const std::string& panel, const std::string& control);
    void beginEvent(std::string cause, std::string control, std::string detail = {});
    void endEvent();

    // StateObserver.
    void panelChanged(const std::string& panel) override;
    void controlChanged(const std::string& panel, const std::string& control) override;
    void slotChanged(int device, int slot) override;
    void timersChanged() override;
    void traffic(const CallRecord& entry) override;
    void problem(const Problem& problem) override;

private:
    struct SlotMark {
        std::int64_t atMs; // wall clock, since the web view started
        const char* by;    // "panel": the script wrote it; "device": set on the device
    };
    struct OpenEvent {
        HistoryEvent event;
        std::map<int, std::size_t> index; // slot -> its place in event.changes
        std::uint64_t group = 0;          // the call that made the changes, for grouping
        bool explicitEvent = false;
    };

    std::int64_t wallMs() const;
    bool shownSlot(int slot) const;
    void recordChange(int slot, const std::string& after);
    void commitEvent();
    std::int64_t unixAt(std::uint64_t seq) const;
    nlohmann::json trafficJson(const CallRecord& e) const;

    Session& session_;
    std::string sessionId_;
    std::chrono::steady_clock::time_point start_;
    std::int64_t startUnixMs_;
    std::optional<int> slotDevice_;
    std::vector<SlotRange> ranges_;
    std::string panelDirectory_; // as the script sees it, taken out of the traffic texts
    std::map<int, SlotMark> marks_;
    ChangeHistory history_;
    std::map<int, std::string> slotValues_; // the shown device's slots as last seen, for "before"
    CallRecord lastDelivered_;              // the latest call into the script: a change's cause
    std::deque<std::pair<std::uint64_t, std::int64_t>> stamps_; // traffic seq -> wall clock
    std::optional<OpenEvent> open_;
    std::map<std::string, std::string> panelFiles_; // the layout each panel had in the last update

    std::set<std::string> dirtyPanels_;
    std::set<std::pair<std::string, std::string>> dirtyControls_;
    std::set<int> dirtySlots_;
    bool dirtyTimers_ = false;
    std::vector<CallRecord> newTraffic_;
    std::uint64_t historySent_ = 0; // the last history row in an update
    std::vector<Problem> newProblems_;
};

} // namespace panelhost::web
