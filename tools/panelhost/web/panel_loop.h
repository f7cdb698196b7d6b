// The one thread that calls into the panel. Requests from the server threads are queued to it and
// run one at a time; between them the session's timers tick as the wall clock reaches them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "session.h"

namespace panelhost::web {

class PanelLoop {
public:
    // afterStep runs on the panel thread after every job and every batch of ticks.
    PanelLoop(Session& session, std::function<void()> afterStep);

    // Runs jobs and ticks on the calling thread, the session's own, until stop().
    void run();
    // Any thread. Jobs still queued are dropped; waiting callers get nothing.
    void stop();
    bool stopped() const;

    // Queues a job for the panel thread; false once stopped.
    bool post(std::function<void()> job);

    // Runs f on the panel thread and waits for its result; nothing if the loop stopped first.
    // Never call from the panel thread itself.
    template <class F> auto call(F f) -> std::optional<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        if (!post([promise, f = std::move(f)]() mutable { promise->set_value(f()); })) {
            return std::nullopt;
        }
        try {
            return future.get();
        } catch (const std::future_error&) { // dropped at stop
            return std::nullopt;
        }
    }

private:
    Session& session_;
    std::function<void()> afterStep_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
};

} // namespace panelhost::web
