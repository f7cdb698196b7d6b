/*
 * Generates repeatable pseudo-random numbers: splitmix64 spreads a seed over four state words,
 * which xoshiro256** then steps. The order of calls matters, as each draw advances the shared
 * state.
 */
#include "rng.h"

namespace panelhost::storm {
namespace {

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) {
    // k must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
    return (x << k) | (x >> (64 - k));
}

} // namespace

Rng::Rng(std::uint64_t seed) {
    for (auto& s : state_) {
        s = splitmix(seed);
    }
}

// xoshiro256**
std::uint64_t Rng::next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

int Rng::below(int n) {
    if (n <= 0) {
        // No number is drawn here, so the sequence does not advance.
        return 0;
    }
    return static_cast<int>((next() >> 33) % static_cast<std::uint64_t>(n));
}

int Rng::between(int lo, int hi) {
    if (hi <= lo) {
        return lo;
    }
    // Widened before subtracting: INT_MIN to INT_MAX spans 4294967296 values, too many for an int.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    return static_cast<int>(static_cast<std::int64_t>(lo) +
                            static_cast<std::int64_t>(next() % span));
}

std::uint64_t namedSeed(std::uint64_t runSeed, std::string_view name) {
    std::uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
    for (unsigned char c : name) {
        h = (h ^ c) * 0x100000001B3ull;
    }
    std::uint64_t x = runSeed ^ h;
    return splitmix(x);
}

} // namespace panelhost::storm
