// The emulator's log of the calls on the channel, both directions, in order: the same records
// a capture holds (call_record.h), written in the host's words. Bounded: the oldest records go
// first. The emulated host adds them and tells its observers of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "call_record.h"

namespace panelhost {

using capture::CallRecord;
using capture::Direction;

// The type codes the log shows for the calls that are no callback.
constexpr int trafficExport = -1;  // the call of load_zarn_client_script
constexpr int trafficDestroy = -2; // the script object's destruction

// The callback's type code of a call, or one of the two above.
int trafficType(const CallRecord& record);
// The call in the host's words: a command's text, or what the host's call carried ("press 3
// MtxDest \"012 - MON 12\"", "revertive device 12 slot 312 \"42\"", "tick timer 1").
std::string trafficText(const CallRecord& record);
// Whether the log shows what came back (a command whose reply the script reads), and what.
bool trafficHasReply(const CallRecord& record);
std::optional<std::string> trafficReply(const CallRecord& record);
// The word a call is filtered by: a command's word ("TP", or the letters a malformed one begins
// with), else the call's name as a capture writes it ("press", "tick", "hand-back").
std::string trafficWord(const CallRecord& record);

// One line of the log as printed: long texts cut, control bytes escaped.
std::string formatTraffic(const CallRecord& record);

class TrafficLog {
public:
    explicit TrafficLog(std::size_t capacity = 20000) : capacity_(capacity > 0 ? capacity : 1) {}

    // Keeps the record, dropping the oldest beyond the capacity.
    const CallRecord& append(const CallRecord& record);

    const std::deque<CallRecord>& entries() const { return entries_; }
    std::uint64_t lastSeq() const { return entries_.empty() ? 0 : entries_.back().seq; }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::deque<CallRecord> entries_;
};

} // namespace panelhost
