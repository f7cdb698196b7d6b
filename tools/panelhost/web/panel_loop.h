// The one thread that calls into the panel. Requests from the server are queued to it and run
// one at a time; between them the session's timers tick as the wall clock reaches them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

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

private:
    Session& session_;
    std::function<void()> flush_;
    std::chrono::milliseconds frame_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
};

} // namespace panelhost::web
