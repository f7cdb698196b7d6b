// The one thread that calls into the panel. Requests from the server are queued to it and run
// one at a time; between them the session's timers tick as the wall clock reaches them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "real_time_clock.h"
#include "session.h"

namespace panelhost::web {

class PanelLoop {
public:
    // flush runs on the panel thread after jobs and ticks, at most once a frame: changes that
    // come faster are gathered into one.
    PanelLoop(Session& session, std::function<void()> flush,
              std::chrono::milliseconds frame = std::chrono::milliseconds(16));

    // Runs jobs and ticks on the calling thread, the session's own, until stop().
    void run();
    // Any thread. Jobs still queued are dropped unrun.
    void stop();

    // Queues a job for the panel thread; false once stopped.
    bool post(std::function<void()> job);

    // From inside a job that takes its time (a scenario playing): runs the jobs that come and
    // sends the changes once a frame until the time, without the real clock's ticks (the job runs
    // the clock); false once stopped.
    bool runUntil(std::chrono::steady_clock::time_point until);
    // The real clock starts again from the session's time, after a job that ran the clock itself.
    void restartRealTime();

private:
    // Waits for a job or the time; the job, or nothing at the time. False once stopped.
    bool next(std::chrono::steady_clock::time_point wake, std::function<void()>& job);
    void flushOnceAFrame();

    Session& session_;
    std::function<void()> flush_;
    std::chrono::milliseconds frame_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::optional<RealTimeClock> realTime_;
    std::chrono::steady_clock::time_point nextFlush_;
    bool unflushed_ = true;
};

} // namespace panelhost::web
