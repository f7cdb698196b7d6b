// What the pages show: the changes since the last update, as JSON, and the state the reads are
// served from (published_state.h), made anew with each update. Lives on the panel thread: it
// watches the session and reads it only there.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "change_history.h"
#include "published_state.h"
#include "session.h"
#include "state_observer.h"

namespace panelhost::web {

class LiveState final : public StateObserver {
public:
    static constexpr std::size_t trafficShown = web::trafficShown; // entries a page keeps
    static constexpr std::size_t historyShown = web::historyShown; // history rows a page keeps

    // sessionId names this run of panelhost to its pages: a page that reconnects to another
    // session knows everything it holds is gone.
    LiveState(Session& session, std::string sessionId);
    ~LiveState() override;
    LiveState(const LiveState&) = delete;
    LiveState& operator=(const LiveState&) = delete;

    const std::string& sessionId() const { return run_->sessionId; }
    // The device whose slot ranges the slot table shows, if the facility declares any, and its
    // ranges. Fixed for the run: any thread may read them.
    std::optional<int> slotDevice() const { return slotDevice_; }
    const std::vector<SlotRange>& ranges() const { return run_->ranges; }

    // The changes since the last call, or nothing if there were none. An update holds at most
    // the last trafficShown traffic entries and historyShown history rows: a page keeps no more.
    std::optional<std::string> takeUpdate();
    // The state as it is now, for reads: the one made before when nothing changed since.
    std::shared_ptr<const PublishedState> publish();
    // An action ran: the states published from now on hold it (their actions count it).
    std::uint64_t markAction() { return ++actions_; }

    // The slot changes of what runs between begin and end make one history row: a press (the
    // control named), a slot set, a parent command. Changes outside one are grouped by the call
    // into the script that made them.
    void beginPress(const std::string& panel, const std::string& control);
    void beginEvent(std::string cause, std::string control, std::string detail = {});
    void endEvent();

    // The scenario being played, as the page shows it (a JSON object), in the next update.
    void scenarioChanged(const nlohmann::json& scenario);

    // StateObserver.
    void panelChanged(const std::string& panel) override;
    void controlChanged(const std::string& panel, const std::string& control) override;
    void slotChanged(int device, int slot) override;
    void timersChanged() override;
    void traffic(const CallRecord& entry) override;
    void problem(const Problem& problem) override;

private:
    struct SlotMark {
        std::int64_t atMs; // the web view's clock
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
    // The pieces of the published state that changed, made again.
    static std::string panelHead(const PanelState& panel);
    std::shared_ptr<const PanelPiece> panelPiece(const PanelState& panel) const;
    std::shared_ptr<const SlotPiece> slotPiece(int piece) const;
    void remakePieces();

    Session& session_;
    std::shared_ptr<RunFacts> run_;
    std::optional<int> slotDevice_;
    std::map<int, SlotMark> marks_;
    ChangeHistory history_;
    SharedLog<TrafficItem> traffic_;        // as long as the session's log
    std::map<int, std::string> slotValues_; // the shown device's slots as last seen, for "before"
    CallRecord lastDelivered_;              // the latest call into the script: a change's cause
    std::optional<OpenEvent> open_;
    std::map<std::string, std::string> panelFiles_; // the layout each panel had in the last update

    // The pieces of the published state, each made again only when it changed, and what changed
    // since they were made.
    std::map<std::string, std::shared_ptr<const PanelPiece>> panelPieces_;
    std::map<int, std::shared_ptr<const SlotPiece>> slotPieces_;
    std::shared_ptr<const std::string> constants_, timersText_, problemsText_;
    std::shared_ptr<const std::string> scenarioText_;
    std::set<std::string> piecePanels_;
    std::set<std::pair<std::string, std::string>> pieceControls_;
    std::set<int> pieceSlots_;
    bool pieceTimers_ = true, pieceProblems_ = true;
    bool pieceChanged_ = true; // anything at all, the logs and the clock included
    std::shared_ptr<const PublishedState> published_;
    std::uint64_t version_ = 0;
    std::uint64_t actions_ = 0;

    std::set<std::string> dirtyPanels_;
    std::set<std::pair<std::string, std::string>> dirtyControls_;
    std::set<int> dirtySlots_;
    bool dirtyTimers_ = false;
    bool dirtyScenario_ = false;
    std::uint64_t trafficSent_ = 0; // the first traffic entry not yet in an update
    std::uint64_t historySent_ = 0; // the last history row in an update
    std::vector<Problem> newProblems_;
};

} // namespace panelhost::web
