// The timer family: ET starts a timer with a period in milliseconds, or stops it; and the clock
// the ticks fall due on.
#include <algorithm>

#include "emulated_host.h"

namespace panelhost {

EmulatedHost::Answer EmulatedHost::timerCommand(const HostCommand& c, std::string_view text) {
    const int id = static_cast<int>(c.number(Field::Timer));
    const long long period = c.number(Field::Period);
    if (period < 0) {
        report(Rule::Commands, "a negative timer period", text);
        return {};
    }
    // Stopping a timer that isn't running changes nothing, yet the observers are still told.
    if (period == 0) {
        timers_.erase(id);
    } else {
        // Starting a running id again replaces its entry, so the wait begins afresh: at clock 1000
        // a period of 250 falls due at 1250.
        timers_[id] = {id, static_cast<int>(period), now_ + period, ++timerOrder_};
    }
    for (auto* o : observers_) {
        o->timersChanged();
    }
    return {};
}

std::optional<std::int64_t> EmulatedHost::nextTimerDue() const {
    std::optional<std::int64_t> due;
    for (const auto& [id, t] : timers_) {
        if (!due || t.nextDue < *due) {
            due = t.nextDue;
        }
    }
    return due;
}

std::optional<int> EmulatedHost::takeDueTick(std::int64_t until) {
    TimerState* best = nullptr;
    for (auto& [id, t] : timers_) {
        // Of ticks due together, the timer started or ticked longest ago goes first.
        if (t.nextDue <= until && (!best || t.nextDue < best->nextDue ||
                                   (t.nextDue == best->nextDue && t.order < best->order))) {
            best = &t;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    now_ = std::max(now_, best->nextDue);
    // Counted from the clock, not the missed due time: due 1250, taken at 1400, period 250 gives
    // 1650.
    best->nextDue = now_ + best->period;
    best->order = ++timerOrder_;
    return best->id;
}

// Takes no ticks: timers passed over stay due for takeDueTick. An earlier time leaves the clock
// alone.
void EmulatedHost::advanceClockTo(std::int64_t until) {
    now_ = std::max(now_, until);
}

} // namespace panelhost
