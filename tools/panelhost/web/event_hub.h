// Fans the panel thread's change messages out to every open page. The panel thread publishes;
// each page's stream reads from its own position, on its own server thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace panelhost::web {

class EventHub {
public:
    enum class Wait {
        Events,  // out holds the messages after the position, which has moved past them
        Timeout, // nothing new in time
        Lagged,  // the reader fell behind the kept messages: it needs a fresh snapshot
        Closed,  // the hub is closing: end the stream
    };

    explicit EventHub(std::size_t keep = 512) : keep_(keep > 0 ? keep : 1) {}

    // Returns the message's number (1, 2, 3 ...).
    std::uint64_t publish(std::string message);
    std::uint64_t lastSeq() const;

    Wait next(std::uint64_t& position, std::vector<std::string>& out,
              std::chrono::milliseconds timeout);

    // Wakes every reader with Closed, now and from then on.
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t keep_;
    std::deque<std::string> messages_; // messages firstSeq_ .. lastSeq_
    std::uint64_t firstSeq_ = 1;
    std::uint64_t lastSeq_ = 0;
    bool closed_ = false;
};

} // namespace panelhost::web
