#include "owed_revertives.h"

#include <algorithm>
#include <utility>

#include "copy_text.h"

namespace panelhost {

void OwedRevertives::push(int device, int slot, std::string_view text) {
    if (size_ == ring_.size()) {
        // Full: the ring doubles, its entries moved so that the oldest stands first again.
        std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_),
                    ring_.end());
        oldest_ = 0;
        ring_.resize(ring_.empty() ? 16 : ring_.size() * 2);
    }
    const std::size_t at = oldest_ + size_;
    QueuedRevertive& r = ring_[at < ring_.size() ? at : at - ring_.size()];
    r.device = device;
    r.slot = slot;
    copyText(r.text, text);
    ++size_;
}

bool OwedRevertives::take(int device, int slot) {
    for (std::size_t i = 0; i < size_; ++i) {
        const std::size_t at = (oldest_ + i) % ring_.size();
        if (ring_[at].device == device && ring_[at].slot == slot) {
            // The newer ones move up one place, keeping their order.
            for (std::size_t j = i; j + 1 < size_; ++j) {
                std::swap(ring_[(oldest_ + j) % ring_.size()],
                          ring_[(oldest_ + j + 1) % ring_.size()]);
            }
            --size_;
            return true;
        }
    }
    return false;
}

void OwedRevertives::dropAllBut(std::size_t keep) {
    while (size_ > keep) {
        dropOldest();
    }
}

} // namespace panelhost
