// Delta debugging: the fewest items of a sequence that still make a test fail, by trying ever
// smaller parts of it and what is left without each part, in order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace panelhost {

// Indices into the sequence of count items, ascending, for which fails still holds; fails
// must hold for all of them. It is tried at most budget times; past that the shortest found
// so far is given. One-minimal when the budget allows: leaving out any one index passes.
std::vector<std::size_t>
shortestFailing(std::size_t count,
                const std::function<bool(const std::vector<std::size_t>&)>& fails, int budget,
                int* tries = nullptr);

} // namespace panelhost
