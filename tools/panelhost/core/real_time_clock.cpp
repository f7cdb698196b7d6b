/*
 * Maps wall-clock time onto the session's clock by measuring from one pair of starting points, so
 * millisecond rounding does not add up over many calls.
 */
#include "real_time_clock.h"

#include <algorithm>

namespace panelhost {

RealTimeClock::RealTimeClock(Session& session)
    : session_(session), start_(clock::now()), base_(session.now()) {}

void RealTimeClock::catchUp() {
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start_).count();
    std::int64_t target = base_ + elapsed;
    if (target > session_.now()) {
        session_.advanceClock(target - session_.now());
    }
}

RealTimeClock::clock::time_point RealTimeClock::nextWake(clock::time_point latest) const {
    auto due = session_.nextTimerDue();
    if (!due) {
        return latest;
    }
    // With base_ 500 and a tick due at 800, the wake is start_ plus 300 ms.
    return std::min(latest, start_ + std::chrono::milliseconds(*due - base_));
}

} // namespace panelhost
