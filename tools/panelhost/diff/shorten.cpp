/*
 * Narrows a set of indices by cutting it into parts and testing, within the budget, the parts and
 * what is left without them. The set in hand is the full range or the last one that failed.
 * Stopping early therefore still returns a failing set, provided the full range fails.
 */
#include "shorten.h"

#include <algorithm>
#include <iterator>

namespace panelhost {

std::vector<std::size_t>
shortestFailing(std::size_t count,
                const std::function<bool(const std::vector<std::size_t>&)>& fails, int budget,
                int* tries) {
    std::vector<std::size_t> kept(count);
    for (std::size_t i = 0; i < count; ++i) {
        kept[i] = i;
    }
    int made = 0;
    auto test = [&](const std::vector<std::size_t>& part) {
        ++made;
        return fails(part);
    };
    if (count > 0 && made < budget && test({})) {
        kept.clear();
    }
    std::size_t parts = 2;
    while (kept.size() >= 2 && made < budget) {
        parts = std::min(parts, kept.size());
        const std::size_t size = kept.size();
        // Since parts never exceeds size, no chunk is empty: 5 indices in 2 parts give [0, 2) and
        // [2, 5).
        auto chunk = [&](std::size_t k) {
            return std::vector<std::size_t>(
                kept.begin() + static_cast<std::ptrdiff_t>(size * k / parts),
                kept.begin() + static_cast<std::ptrdiff_t>(size * (k + 1) / parts));
        };
        // With two parts, the rest without one is the other, so the first loop needs more than
        // two.
        bool reduced = false;
        // A part alone, then everything but a part.
        for (std::size_t k = 0; k < parts && !reduced && made < budget && parts > 2; ++k) {
            auto part = chunk(k);
            if (test(part)) {
                kept = std::move(part);
                parts = 2;
                reduced = true;
            }
        }
        for (std::size_t k = 0; k < parts && !reduced && made < budget; ++k) {
            const auto part = chunk(k);
            std::vector<std::size_t> rest;
            std::set_difference(kept.begin(), kept.end(), part.begin(), part.end(),
                                std::back_inserter(rest));
            if (test(rest)) {
                kept = std::move(rest);
                // One part fewer keeps the part size: 8 indices in 4 parts become 6 in 3.
                parts = std::max<std::size_t>(parts - 1, 2);
                reduced = true;
            }
        }
        if (!reduced) {
            // Each part was a single index here, so no finer cut is left.
            if (parts >= kept.size()) {
                break;
            }
            parts = std::min(kept.size(), parts * 2);
        }
    }
    if (kept.size() == 1 && made < budget && test({})) {
        kept.clear();
    }
    if (tries != nullptr) {
        *tries = made;
    }
    return kept;
}

} // namespace panelhost
