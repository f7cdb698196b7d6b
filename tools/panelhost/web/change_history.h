// The slot changes of the session, one event to a row: what happened (a press and the control
// pressed, a slot set, a parent command, a tick), when, and every slot it changed with the value
// before and after. Writes that leave a slot as it was are no change. Bounded by the memory it
// holds: past the cap the oldest events go. Written on the panel thread; the events it holds never
// change, so an export reads them on another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "facility.h"
#include "shared_log.h"

namespace panelhost::web {

struct SlotChange {
    int slot = 0;
    std::string before;
    std::string after;
};

struct HistoryEvent {
    std::uint64_t id = 0;     // 1, 2, 3 ... over the session
    std::int64_t unixMs = 0;  // wall clock, milliseconds since 1970
    std::int64_t clockMs = 0; // emulator clock
    std::string cause;   // "press", "set slot", "parent command", "timer", "revertive", "start-up"
    std::string control; // a press: the control's readable name, id and panel
    std::string detail;  // the event as the traffic shows it, "press 3 Set"
    std::vector<SlotChange> changes; // in slot order, each slot once
};

using EventRef = std::shared_ptr<const HistoryEvent>;
// The events of a history as they were when the view was taken, readable on any thread.
using HistoryView = SharedLog<EventRef>::View;

// Which events a view asks for: one that changed a slot in a range, and has every word in its
// cause, control, detail, values or the names of the ranges it touched (in any case).
struct HistoryFilter {
    int firstSlot = 0;
    int lastSlot = 65535;
    std::vector<std::string> words;

    // "12", "100-199", or empty for every slot; words separated by blanks. Nothing if the slot
    // part is no number or range.
    static std::optional<HistoryFilter> parse(const std::string& slots, const std::string& words);
    bool inRange(int slot) const { return slot >= firstSlot && slot <= lastSlot; }
    bool matches(const HistoryEvent& e, const std::vector<SlotRange>& ranges) const;
};

// The name of the declared range a slot is in, or empty.
const std::string& rangeName(const std::vector<SlotRange>& ranges, int slot);

// The last limit events of a view that match, oldest first.
std::vector<EventRef> latestEvents(const HistoryView& events, const std::vector<SlotRange>& ranges,
                                   const HistoryFilter& filter, std::size_t limit);

class ChangeHistory {
public:
    // Tens of MB: what a workstation does not notice.
    static constexpr std::size_t defaultCap = 32u << 20;
    // The most slot changes one export holds; the newest are kept.
    static constexpr std::size_t exportLimit = 200000;

    explicit ChangeHistory(std::vector<SlotRange> ranges, std::size_t capBytes = defaultCap);

    // Numbers the event and keeps it, unless it changed nothing; forgets the oldest past the cap.
    void add(HistoryEvent event);
    std::uint64_t lastId() const { return nextId_ - 1; }
    std::size_t size() const { return events_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t capBytes() const { return capBytes_; }

    // The last limit events that match, oldest first.
    std::vector<EventRef> latest(const HistoryFilter& filter, std::size_t limit) const {
        return latestEvents(events_.view(), ranges_, filter, limit);
    }
    // Every event kept, oldest first, for reads and exports on other threads.
    HistoryView all() const { return events_.view(); }

    const std::vector<SlotRange>& ranges() const { return ranges_; }

private:
    std::vector<SlotRange> ranges_;
    std::size_t capBytes_;
    std::size_t bytes_ = 0;
    SharedLog<EventRef> events_;
    std::uint64_t nextId_ = 1;
};

// The CSV of an export, written piece by piece: one line per slot change, the newest
// exportLimit changes of the events that match, and a last line that says so when more matched.
class HistoryCsv {
public:
    HistoryCsv(std::vector<SlotRange> ranges, HistoryView events, HistoryFilter filter,
               std::size_t limit = ChangeHistory::exportLimit);
    // Appends the next piece to out (up to about 64 KiB, bounded work); false once all is written.
    bool next(std::string& out);

private:
    std::vector<SlotRange> ranges_;
    HistoryView all_;              // every event of the history
    std::vector<EventRef> events_; // the matching ones, once picked
    HistoryFilter filter_;
    std::size_t limit_;
    std::uint64_t at_ = 0;        // the next event to look at (in all_) or write (in events_)
    std::size_t firstChange_ = 0; // changes of events_[0] left out to keep within the limit
    std::size_t matchingChanges_ = 0;
    bool picked_ = false;
    bool cut_ = false;
    bool header_ = false;
    bool done_ = false;
    std::vector<EventRef> picking_;
};

// A local time with its offset from UTC: "2024-05-01 14:00:00.250 +02:00".
std::string localTime(std::int64_t unixMs);

} // namespace panelhost::web
