/*
 * Turns a stop signal into a call of the given function, in one of two ways. On Windows the system
 * calls a console handler, which finds the function through file-level variables and lets the
 * first event alone through. Elsewhere the signals are blocked and a thread takes one with
 * sigwait; if none came, the destructor sends that thread a signal to wake it, then joins it.
 */
#include "stop_signal.h"

#include <atomic>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace panelhost::web {

#if defined(_WIN32)

namespace {
std::function<void()>* handler = nullptr;
std::atomic<bool> caught{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        // Called on a thread the system starts for it.
        if (!caught.exchange(true) && handler) {
            (*handler)();
        }
        return TRUE;
    }
    return FALSE;
}
} // namespace

struct StopSignal::Waiter {
    std::function<void()> stop;
};

StopSignal::StopSignal(std::function<void()> stop)
    : waiter_(std::make_unique<Waiter>(Waiter{std::move(stop)})) {
    handler = &waiter_->stop;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignal::~StopSignal() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    handler = nullptr;
}

bool StopSignal::signalled() const {
    return caught;
}

#else

struct StopSignal::Waiter {
    sigset_t set{};
    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

StopSignal::StopSignal(std::function<void()> stop) : waiter_(std::make_unique<Waiter>()) {
    Waiter& w = *waiter_;
    sigemptyset(&w.set);
    sigaddset(&w.set, SIGINT);
    sigaddset(&w.set, SIGTERM);
    sigaddset(&w.set, SIGHUP);
    // Blocked before the thread is made: it inherits the mask, and sigwait gets the signals
    // instead of their default action ending the program.
    pthread_sigmask(SIG_BLOCK, &w.set, nullptr);
    // A page that goes away mid-write must not end the program.
    signal(SIGPIPE, SIG_IGN);
    w.thread = std::thread([&w, stop = std::move(stop)] {
        int sig = 0;
        sigwait(&w.set, &sig);
        if (!w.done) {
            w.caught = true;
            stop();
        }
    });
}

StopSignal::~StopSignal() {
    Waiter& w = *waiter_;
    if (!w.caught) {
        // Set before the signal is sent, so that the woken thread sees it and ends without calling
        // stop.
        w.done = true;
        pthread_kill(w.thread.native_handle(), SIGTERM);
    }
    w.thread.join();
}

bool StopSignal::signalled() const {
    return waiter_->caught;
}

#endif

} // namespace panelhost::web
