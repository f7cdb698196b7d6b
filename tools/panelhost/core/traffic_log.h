// The record of every call on the channel, both directions, in order. Bounded: the oldest entries
// go first. The emulated host adds the entries and tells its observers of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace panelhost {

enum class Direction { HostToScript, ScriptToHost };

// Type codes of traffic entries that are no callback.
constexpr int trafficExport = -1;  // the call of load_zarn_client_script
constexpr int trafficDestroy = -2; // the script object's destruction

struct TrafficEntry {
    std::uint64_t seq = 0;   // 1, 2, 3 ... over the whole session
    std::int64_t timeMs = 0; // emulator clock at the call
    Direction direction = Direction::ScriptToHost;
    int type = 0;          // the callback type code
    std::string text;      // the command text (type 0) or a description of the call
    bool hasReply = false; // the call returns a text (type 0 from the script, type 3 to it)
    std::optional<std::string> reply; // the reply; empty optional for a null pointer
};

// One line of the traffic log as printed: long texts cut, control bytes escaped.
std::string formatTraffic(const TrafficEntry& entry);

class TrafficLog {
public:
    explicit TrafficLog(std::size_t capacity = 20000) : capacity_(capacity > 0 ? capacity : 1) {}

    // Numbers the entry and keeps it, dropping the oldest beyond the capacity.
    const TrafficEntry& append(TrafficEntry entry);

    const std::deque<TrafficEntry>& entries() const { return entries_; }
    std::uint64_t lastSeq() const { return nextSeq_ - 1; }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::uint64_t nextSeq_ = 1;
    std::deque<TrafficEntry> entries_;
};

} // namespace panelhost
