// Ctrl-C (and, off Windows, SIGTERM and SIGHUP) as a call on a thread of the program's own, so
// that a stop never runs inside whatever the program was doing.
#pragma once

#include <functional>
#include <memory>

namespace panelhost::web {

class StopSignal {
public:
    // From here on the signals call stop, once. Call before any other thread starts: off Windows
    // the threads started later keep the signals blocked.
    explicit StopSignal(std::function<void()> stop);
    // Gives the signals back; the thread that waited for them ends.
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Whether a signal came (rather than the program ending the wait itself).
    bool signalled() const;

    struct Waiter;

private:
    std::unique_ptr<Waiter> waiter_;
};

} // namespace panelhost::web
