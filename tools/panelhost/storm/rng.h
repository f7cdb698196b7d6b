// The storms' one source of randomness. Its own generator (not <random>'s distributions), so
// that a seed gives the same events on every build and platform.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace panelhost::storm {

class Rng {
public:
    explicit Rng(std::uint64_t seed);

    std::uint64_t next();
    // 0 to n - 1; 0 when n is 0 or less.
    int below(int n);
    // lo to hi, both included.
    int between(int lo, int hi);
    bool chance(int percent) { return below(100) < percent; }

    template <class T> const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }

private:
    std::uint64_t state_[4];
};

// The run's seed mixed with a name, so that the events of one named stream (a check of the
// validator) do not depend on which other streams the run has.
std::uint64_t namedSeed(std::uint64_t runSeed, std::string_view name);

} // namespace panelhost::storm
