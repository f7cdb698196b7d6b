#include "traffic_log.h"

#include <cstdio>

#include "quote.h"

namespace panelhost {
namespace {

// A printed line shows this much of a long command or reply.
constexpr std::size_t textShown = 300;

} // namespace

std::string formatTraffic(const TrafficEntry& entry) {
    char head[64];
    char type[16] = "-";
    if (entry.type >= 0) {
        std::snprintf(type, sizeof type, "%d", entry.type);
    }
    std::snprintf(head, sizeof head, "%9.3f %s %s ", static_cast<double>(entry.timeMs) / 1000.0,
                  entry.direction == Direction::HostToScript ? "host>script" : "script>host", type);
    std::string line = head + printable(entry.text, textShown);
    if (entry.hasReply) {
        line += entry.reply ? "  => " + quote(*entry.reply, textShown) : "  => null";
    }
    return line;
}

const TrafficEntry& TrafficLog::append(TrafficEntry entry) {
    entry.seq = nextSeq_++;
    entries_.push_back(std::move(entry));
    while (entries_.size() > capacity_) {
        entries_.pop_front();
    }
    return entries_.back();
}

} // namespace panelhost
