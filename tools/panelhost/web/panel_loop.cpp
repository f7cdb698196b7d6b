/*
 * Runs queued jobs and the session's timer ticks on one thread, and calls the flush callback at
 * most once a frame. run() and runUntil() both take their work from next(), run the job with the
 * mutex released and then offer a flush. jobs_ and stopping_ are shared with other threads under
 * mutex_; the flush and clock fields belong to the looping thread and have no lock.
 */
#include "panel_loop.h"

#include <algorithm>

namespace panelhost::web {

using clock = std::chrono::steady_clock;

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
    // Declared outside the locked block, so the dropped jobs and what they captured are destroyed
    // after the mutex is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
}

bool PanelLoop::next(clock::time_point wake, std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A change held back by the frame limit shortens the wait, so the last of a burst goes out
    // even when no further job comes.
    if (unflushed_) {
        wake = std::min(wake, nextFlush_);
    }
    wake_.wait_until(lock, wake, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) {
        return false;
    }
    if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    return true;
}

void PanelLoop::flushOnceAFrame() {
    unflushed_ = true;
    const auto now = clock::now();
    // With 16 ms frames, a flush at 100 puts the next at 116; a job at 105 leaves unflushed_ set,
    // and next() wakes at 116 for it.
    if (now >= nextFlush_) {
        flush_();
        nextFlush_ = now + frame_;
        unflushed_ = false;
    }
}

void PanelLoop::run() {
    realTime_.emplace(session_);
    nextFlush_ = clock::now();
    for (;;) {
        // With no script object left nothing ticks, whatever timers the host still holds.
        const auto idle = clock::now() + std::chrono::hours(1);
        std::function<void()> job;
        if (!next(session_.running() ? realTime_->nextWake(idle) : idle, job)) {
            return;
        }
        // Ticks that fell due before the job come first, and the job sees the current time.
        realTime_->catchUp();
        if (job) {
            job();
        }
        flushOnceAFrame();
    }
}

bool PanelLoop::runUntil(clock::time_point until) {
    for (;;) {
        std::function<void()> job;
        if (!next(until, job)) {
            return false;
        }
        if (job) {
            job();
        }
        flushOnceAFrame();
        if (clock::now() >= until) {
            return true;
        }
    }
}

void PanelLoop::restartRealTime() {
    realTime_.emplace(session_);
}

} // namespace panelhost::web
