#include "checks/heap_growth.h"

#include <algorithm>
#include <cstdio>

namespace panelhost::validate {

std::optional<std::string> heapKeepsGrowing(const std::vector<std::int64_t>& samples,
                                            int eventsPerStretch) {
    const std::size_t stretches = samples.empty() ? 0 : samples.size() - 1;
    if (stretches < 4 || eventsPerStretch <= 0) {
        return std::nullopt;
    }
    const std::size_t half = stretches / 2;
    // A leak keeps reaching new heights; a script's heap that only comes back to where it was
    // (after freeing a while) or that fills once does not.
    std::int64_t peak = samples[0];
    for (std::size_t i = 1; i <= half; ++i) {
        peak = std::max(peak, samples[i]);
    }
    const std::int64_t early = peak - samples[0];
    const std::int64_t late = samples[stretches] - peak;
    std::size_t growing = 0;
    std::int64_t high = peak;
    for (std::size_t i = half + 1; i <= stretches; ++i) {
        growing += samples[i] > high;
        high = std::max(high, samples[i]);
    }
    const std::size_t lateStretches = stretches - half;
    // New heights in all but one of the late stretches, and the late gain at least half the
    // early one.
    if (late <= 0 || growing + 1 < lateStretches || 2 * late < early) {
        return std::nullopt;
    }
    const double perEvent =
        static_cast<double>(late) / static_cast<double>(lateStretches * eventsPerStretch);
    char text[256];
    std::snprintf(text, sizeof text,
                  "the library's heap keeps growing with the events: by %lld bytes over the last "
                  "%zu stretches of %d events (%.2f bytes per event; %zu of them reached a new "
                  "height), after %lld bytes over the %zu before",
                  static_cast<long long>(late), lateStretches, eventsPerStretch, perEvent, growing,
                  static_cast<long long>(early), half);
    return std::string(text);
}

} // namespace panelhost::validate
