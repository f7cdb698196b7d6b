// What the pages show, as JSON: a snapshot of everything, and the changes since the last update.
// Lives on the panel thread: it watches the session and reads it only there.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "change_history.h"
#include "session.h"
#include "state_observer.h"

namespace panelhost::web {

class LiveState final : public StateObserver {
public:
    static constexpr std::size_t trafficShown = 400; // entries a page keeps, newest first
    static constexpr std::size_t historyShown = 200; // slot changes a page keeps, newest first

    explicit LiveState(Session& session);
    ~LiveState() override;
    LiveState(const LiveState&) = delete;
    LiveState& operator=(const LiveState&) = delete;

    // The device whose slot ranges the slot table shows, if the facility declares any.
    std::optional<int> slotDevice() const { return slotDevice_; }

    // Everything a new page needs.
    std::string snapshot() const;
    // The changes since the last call, or nothing if there were none. An update holds at most
    // the last trafficShown traffic entries and historyShown slot changes: a page keeps no more.
    std::optional<std::string> takeUpdate();
    // The last limit entries of the whole traffic log whose command word is one of words, in any
    // case (all entries for none), oldest first.
    std::string trafficLog(const std::set<std::string>& words, std::size_t limit) const;
    // The last limit slot changes that match, oldest first, as JSON; all of them as CSV.
    std::string historyLog(const HistoryFilter& filter, std::size_t limit) const;
    std::string historyCsv(const HistoryFilter& filter) const { return history_.csv(filter); }

    // StateObserver.
    void panelChanged(const std::string& panel) override;
    void controlChanged(const std::string& panel, const std::string& control) override;
    void slotChanged(int device, int slot) override;
    void timersChanged() override;
    void traffic(const CallRecord& entry) override;
    void problem(const Problem& problem) override;

private:
    struct SlotChange {
        std::int64_t atMs; // wall clock, since the web view started
        const char* by;    // "panel": the script wrote it; "device": set on the device
    };

    std::int64_t wallMs() const;
    bool shownSlot(int slot) const;
    void recordChange(int slot, const std::string& after);

    Session& session_;
    std::chrono::steady_clock::time_point start_;
    std::optional<int> slotDevice_;
    std::map<int, SlotChange> changes_;
    ChangeHistory history_;
    std::map<int, std::string> slotValues_; // the shown device's slots as last seen, for "before"
    CallRecord lastDelivered_;              // the latest call into the script: a change's cause
    std::map<std::string, std::string> panelFiles_; // the layout each panel had in the last update

    std::set<std::string> dirtyPanels_;
    std::set<std::pair<std::string, std::string>> dirtyControls_;
    std::set<int> dirtySlots_;
    bool dirtyTimers_ = false;
    std::vector<CallRecord> newTraffic_;
    std::uint64_t historySent_ = 0; // the last change record in an update
    std::vector<Problem> newProblems_;
};

} // namespace panelhost::web
