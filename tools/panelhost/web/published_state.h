// What the reads of the web view are served from: the state the panel thread published last,
// immutable once made and shared by every reader, so that a read (the state, the traffic, the
// history, an export, a stream's snapshot) runs on whatever thread serves it and never waits for
// the panel thread, nor the panel thread for it. The panel thread makes a new one after each
// action and with each update, from pieces it keeps: the texts of the controls, slots and lists
// that did not change are shared with the one before, the logs are views of their blocks, so
// that making one costs little more than the change itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "change_history.h"
#include "facility.h"
#include "shared_log.h"
#include "traffic_log.h"

namespace panelhost::web {

// A call on the channel as the page shows it, with the wall-clock time it came.
struct TrafficItem {
    CallRecord record;
    std::int64_t unixMs = 0;
};
using TrafficView = SharedLog<TrafficItem>::View;

// What stays the same over a run.
struct RunFacts {
    std::string sessionId;
    std::vector<SlotRange> ranges; // of the device whose slots the page shows
    std::string panelDirectory;    // as the script sees it, taken out of the traffic texts
    std::chrono::steady_clock::time_point start; // the web view's clock counts from here
};

// A panel's JSON in pieces: the text up to its list of controls, then each control's, so that a
// change of one control makes one text again.
struct PanelPiece {
    std::string file; // the layout it was prepared from
    std::string head; // {"id": ..., "controls":[
    std::vector<std::shared_ptr<const std::string>> controls;
};

// The values and marks of the slots shown, 32 slots a piece: the members of "slots" and of
// "changed" (without braces), either possibly empty.
struct SlotPiece {
    std::string values;
    std::string marks;
};
constexpr int slotsAPiece = 32;

struct PublishedState {
    std::uint64_t version = 0;
    std::uint64_t actions = 0;                // the actions run before it was made
    std::chrono::steady_clock::time_point at; // when it was made
    std::shared_ptr<const RunFacts> run;
    // The snapshot's members that change seldom or never (the session, the library, the device
    // and its ranges), and those that change with timers and problems: JSON members, no braces.
    std::shared_ptr<const std::string> constants;
    std::shared_ptr<const std::string> timers;   // the value of "timers"
    std::shared_ptr<const std::string> problems; // "problems" and "problemCounts"
    std::shared_ptr<const std::string> scenario; // the value of "scenario"
    std::int64_t clock = 0;                      // the emulator's
    bool running = false;
    std::vector<std::shared_ptr<const PanelPiece>> panels; // by id
    std::vector<std::shared_ptr<const SlotPiece>> slots;   // by slot
    TrafficView traffic;
    HistoryView history;
};

// The number of a traffic log's entries and history rows a page keeps.
constexpr std::size_t trafficShown = 400;
constexpr std::size_t historyShown = 200;
constexpr std::size_t changesShown = 256; // slot changes of one history row a page gets

// Milliseconds of the web view's clock at a time.
std::int64_t webClockMs(const RunFacts& run, std::chrono::steady_clock::time_point at);
std::int64_t unixNowMs();

// A traffic entry and a history event as the page gets them.
nlohmann::json trafficEntryJson(const TrafficItem& item, const std::string& panelDirectory);
nlohmann::json historyEventJson(const HistoryEvent& event);
// JSON text, any 8-bit text of a facility made valid UTF-8.
std::string jsonText(const nlohmann::json& j);

// Everything a new page needs, its clocks as of now.
std::string snapshotText(const PublishedState& state);
// The last limit entries of the whole traffic log whose command word is one of words, in any
// case (all entries for none), oldest first.
std::string trafficLogText(const PublishedState& state, const std::set<std::string>& words,
                           std::size_t limit);
// The last limit history rows that match, oldest first.
std::string historyLogText(const PublishedState& state, const HistoryFilter& filter,
                           std::size_t limit);

} // namespace panelhost::web
