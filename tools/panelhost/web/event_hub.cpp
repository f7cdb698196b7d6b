/*
 * Numbers each published message and keeps the latest in a bounded queue, where readers wait for
 * what follows their own position; one mutex guards queue, numbers and closed flag.
 */
#include "event_hub.h"

namespace panelhost::web {

std::uint64_t EventHub::publish(std::string message) {
    std::uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
        seq = ++lastSeq_;
        while (messages_.size() > keep_) {
            messages_.pop_front();
            ++firstSeq_;
        }
    }
    changed_.notify_all();
    return seq;
}

std::uint64_t EventHub::lastSeq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastSeq_;
}

EventHub::Wait EventHub::next(std::uint64_t& position, std::vector<std::string>& out,
                              std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return closed_ || lastSeq_ > position; })) {
        return Wait::Timeout;
    }
    // Closing wins over messages still unread, which are not handed out.
    if (closed_) {
        return Wait::Closed;
    }
    // With firstSeq_ at 6, a reader at 5 has missed nothing, but one at 4 has lost message 5; its
    // position stays unchanged.
    if (position + 1 < firstSeq_) {
        return Wait::Lagged;
    }
    for (std::uint64_t seq = position + 1; seq <= lastSeq_; ++seq) {
        out.push_back(messages_[seq - firstSeq_]);
    }
    position = lastSeq_;
    return Wait::Events;
}

void EventHub::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

} // namespace panelhost::web
