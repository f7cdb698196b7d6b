// The revertives the host owes the script, oldest first: what a poll or a write to a registered
// slot queued, delivered by the front end one call at a time. A ring whose entries keep their
// text storage for the next ones, so that a steady flow allocates nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace panelhost {

struct QueuedRevertive {
    int device = 0;
    int slot = 0;
    std::string text;
};

class OwedRevertives {
public:
    void push(int device, int slot, std::string_view text);

    std::size_t size() const { return size_; }
    // The oldest, left owed (null for none), valid until the queue changes.
    const QueuedRevertive* oldest() const { return size_ == 0 ? nullptr : &ring_[oldest_]; }
    void dropOldest() {
        if (size_ > 0) {
            oldest_ = oldest_ + 1 == ring_.size() ? 0 : oldest_ + 1;
            --size_;
        }
    }
    // Takes the oldest of this slot, wherever it stands; false when none is owed.
    bool take(int device, int slot);
    // Drops the oldest, keeping the newest keep.
    void dropAllBut(std::size_t keep);

private:
    std::vector<QueuedRevertive> ring_;
    std::size_t oldest_ = 0;
    std::size_t size_ = 0;
};

} // namespace panelhost
