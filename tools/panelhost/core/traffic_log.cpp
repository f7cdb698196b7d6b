#include "traffic_log.h"

#include <cstdio>

namespace panelhost {

std::string formatTraffic(const TrafficEntry& entry) {
    char head[64];
    char type[16] = "-";
    if (entry.type >= 0) {
        std::snprintf(type, sizeof type, "%d", entry.type);
    }
    std::snprintf(head, sizeof head, "%9.3f %s %s ", static_cast<double>(entry.timeMs) / 1000.0,
                  entry.direction == Direction::HostToScript ? "host>script" : "script>host", type);
    std::string line = head + entry.text;
    if (entry.hasReply) {
        line += entry.reply ? "  => \"" + *entry.reply + "\"" : "  => null";
    }
    return line;
}

const TrafficEntry& TrafficLog::append(TrafficEntry entry) {
    entry.seq = nextSeq_++;
    entries_.push_back(std::move(entry));
    while (entries_.size() > capacity_ && !entries_.empty()) {
        entries_.pop_front();
    }
    const TrafficEntry& kept = entries_.back();
    // Observers may add or remove observers; iterate over a copy.
    auto observers = observers_;
    for (auto& [id, observer] : observers) {
        observer(kept);
    }
    return kept;
}

int TrafficLog::addObserver(Observer observer) {
    observers_.emplace_back(nextObserverId_, std::move(observer));
    return nextObserverId_++;
}

void TrafficLog::removeObserver(int id) {
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if (it->first == id) {
            observers_.erase(it);
            return;
        }
    }
}

} // namespace panelhost
