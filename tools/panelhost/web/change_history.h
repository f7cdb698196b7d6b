// Every slot change of the session, kept for the whole session: when, which slot, the value
// before and after, and what caused it. Read and written on the panel thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panelhost::web {

struct SlotChangeRecord {
    std::uint64_t id = 0;     // 1, 2, 3 ... over the session
    std::int64_t unixMs = 0;  // wall clock, milliseconds since 1970
    std::int64_t clockMs = 0; // emulator clock
    int slot = 0;
    std::string range; // the name of the declared range it is in; empty outside every range
    std::string before;
    std::string after;
    std::string cause;  // "press", "set slot", "parent command", "timer", "revertive", "start-up"
    std::string detail; // the event itself, "press 3 Set"
};

// Which records a view asks for: a slot or range of slots, and words that must all appear in the
// values, the cause or its detail (in any case).
struct HistoryFilter {
    int firstSlot = 0;
    int lastSlot = 65535;
    std::vector<std::string> words;

    // "312", "301-428", or empty for every slot; words separated by blanks. Nothing if the slot
    // part is no number or range.
    static std::optional<HistoryFilter> parse(const std::string& slots, const std::string& words);
    bool matches(const SlotChangeRecord& r) const;
};

class ChangeHistory {
public:
    // A session that runs for weeks under a flood still ends: beyond this, the oldest go.
    static constexpr std::size_t kept = 1000000;

    const SlotChangeRecord& add(SlotChangeRecord record);
    std::uint64_t lastId() const { return nextId_ - 1; }
    std::size_t size() const { return records_.size() - first_; }

    // The last limit records that match, oldest first.
    std::vector<const SlotChangeRecord*> latest(const HistoryFilter& filter,
                                                std::size_t limit) const;
    // Every record that matches, as CSV (RFC 4180, with a header line).
    std::string csv(const HistoryFilter& filter) const;

private:
    std::vector<SlotChangeRecord> records_;
    std::size_t first_ = 0; // records_[first_ ..] are kept
    std::uint64_t nextId_ = 1;
};

// A UTC time as "2024-05-01T12:00:00.250Z".
std::string isoTime(std::int64_t unixMs);

} // namespace panelhost::web
