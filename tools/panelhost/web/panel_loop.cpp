/*
 * Sleeps until a job is posted, a tick falls due or a held-back flush may go, then runs at most
 * one job and one flush per pass. post() and stop() change the queue and the stop flag under the
 * mutex and wake run(). Jobs, ticks and flushes run with the mutex released, so a job may itself
 * post or stop.
 */
#include "panel_loop.h"

#include <algorithm>

#include "real_time_clock.h"

namespace panelhost::web {

PanelLoop::PanelLoop(Session& session, std::function<void()> flush, std::chrono::milliseconds frame)
    : session_(session), flush_(std::move(flush)), frame_(frame) {}

bool PanelLoop::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void PanelLoop::stop() {
    // Declared outside the lock's block so that the dropped jobs are destroyed after the mutex is
    // released: a destructor among their captures that called post() would otherwise deadlock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
}

void PanelLoop::run() {
    using clock = RealTimeClock::clock;
    RealTimeClock realTime(session_);
    auto nextFlush = clock::now();
    bool unflushed = true;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // With no script object left nothing ticks, whatever timers the host still holds.
            const auto idle = clock::now() + std::chrono::hours(1);
            auto wake = session_.running() ? realTime.nextWake(idle) : idle;
            // A flush held back by the frame limit bounds the sleep. With 16 ms frames, a flush at
            // 100 and a job at 105 make the wait end at 116, and the change goes out then even if
            // nothing else happens.
            if (unflushed) {
                wake = std::min(wake, nextFlush);
            }
            wake_.wait_until(lock, wake, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        // Ticks that fell due before the job come first, and the job sees the current time.
        realTime.catchUp();
        if (job) {
            job();
        }
        unflushed = true;
        const auto now = clock::now();
        if (now >= nextFlush) {
            flush_();
            nextFlush = now + frame_;
            unflushed = false;
        }
    }
}

} // namespace panelhost::web
