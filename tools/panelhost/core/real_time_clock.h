// Drives a session's clock from the wall clock, for runs without a scenario and for front ends:
// timer ticks fall due as real time passes.
#pragma once

#include <chrono>

#include "session.h"

namespace panelhost {

class RealTimeClock {
public:
    using clock = std::chrono::steady_clock;

    // From now on, one wall-clock millisecond is one millisecond of the session's clock.
    explicit RealTimeClock(Session& session);

    // Advances the session to the wall clock, delivering every tick due on the way.
    void catchUp();
    // When catchUp next has a tick to deliver, or latest if that is sooner (or no timer runs).
    clock::time_point nextWake(clock::time_point latest) const;

private:
    Session& session_;
    clock::time_point start_;
    std::int64_t base_;
};

} // namespace panelhost
