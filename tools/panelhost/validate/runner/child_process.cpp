// What the runners of both platforms share: the progress cell, the output's tail, the names of
// signals, writing a whole text.
#include "runner/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace panelhost::validate {

// Copies at most 239 bytes of the description, so the last byte of the 240-byte cell stays free
// for the NUL and longer text is cut. The text goes in before the index is stored with release
// order, so a parent that loads the new index with acquire order finds the text already written.
void ChildProgress::mark(std::int64_t index, const std::string& description) {
    const std::size_t n = std::min(description.size(), sizeof what - 1);
    std::memcpy(what, description.data(), n);
    what[n] = '\0';
    event.store(index, std::memory_order_release);
}

// The search stops at the end of the array, so a cell without a NUL yields all 240 bytes instead
// of reading beyond it.
std::string ChildProgress::description() const {
    const char* end = static_cast<const char*>(std::memchr(what, '\0', sizeof what));
    return std::string(what, end != nullptr ? end : what + sizeof what);
}

// Nothing is cut until the text passes 64 KiB, so small appends do not each move the whole tail.
// At 70000 bytes the cut starts at 37232. With a newline at 37300 it moves to 37301, and the
// result is the 6-byte marker plus 32699 bytes.
void appendTail(std::string& out, const char* data, std::size_t n) {
    constexpr std::size_t outputLimit = 32 * 1024;
    out.append(data, n);
    if (out.size() > 2 * outputLimit) {
        std::size_t cut = out.size() - outputLimit;
        const std::size_t nl = out.find('\n', cut);
        // A line start is taken only within the next 1024 bytes, so one very long line cannot cost
        // most of the tail.
        if (nl != std::string::npos && nl - cut < 1024) {
            cut = nl + 1;
        }
        out = "[...]\n" + out.substr(cut);
    }
}

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
#if defined(_WIN32)
        // The count parameter is an unsigned int here, so each call is given at most 1 MiB and the
        // loop sends the rest.
        const int n = ::_write(fd, p, static_cast<unsigned>(std::min<std::size_t>(left, 1 << 20)));
#else
        const ssize_t n = ::write(fd, p, left);
#endif
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Any other error ends the writing without a report to the caller. Zero counts as an end
        // too, since retrying it could loop forever.
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string signalName(int signal) {
    struct Name {
        int number;
        const char* name;
        const char* meaning;
    };
    // The numbers come from the platform's own macros because they differ between systems. The
    // guarded group has names that the Windows C runtime does not define.
    static const Name names[] = {
        {SIGSEGV, "SIGSEGV", "segmentation fault"},
        {SIGABRT, "SIGABRT", "abort"},
        {SIGFPE, "SIGFPE", "arithmetic error"},
        {SIGILL, "SIGILL", "illegal instruction"},
        {SIGTERM, "SIGTERM", "terminated"},
        {SIGINT, "SIGINT", "interrupt"},
#if !defined(_WIN32)
        {SIGBUS, "SIGBUS", "bus error"},
        {SIGTRAP, "SIGTRAP", "trap"},
        {SIGKILL, "SIGKILL", "killed"},
        {SIGPIPE, "SIGPIPE", "broken pipe"},
        {SIGALRM, "SIGALRM", "alarm"},
        {SIGSYS, "SIGSYS", "bad system call"},
        {SIGXCPU, "SIGXCPU", "CPU time limit"},
        {SIGHUP, "SIGHUP", "hangup"},
        {SIGQUIT, "SIGQUIT", "quit"},
        {SIGUSR1, "SIGUSR1", "user signal 1"},
        {SIGUSR2, "SIGUSR2", "user signal 2"},
#endif
    };
    for (const Name& n : names) {
        if (n.number == signal) {
            return std::string(n.name) + " (" + n.meaning + ")";
        }
    }
    // A number outside the table still gives usable text: 64 becomes "signal 64" if no entry has
    // that value.
    return "signal " + std::to_string(signal);
}

std::string exceptionName(std::uint32_t code) {
    struct Name {
        std::uint32_t code;
        const char* name;
        const char* meaning;
    };
    static const Name names[] = {
        {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION", "access violation"},
        {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION", "illegal instruction"},
        {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW", "stack overflow"},
        {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO", "integer division by zero"},
        {0xC0000095u, "EXCEPTION_INT_OVERFLOW", "integer overflow"},
        {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "array bounds exceeded"},
        {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO", "floating-point division by zero"},
        {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION", "privileged instruction"},
        {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR", "in-page error"},
        {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION", "non-continuable exception"},
        {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN", "stack buffer overrun"},
        {0xC0000374u, "STATUS_HEAP_CORRUPTION", "heap corruption"},
        {0x80000003u, "EXCEPTION_BREAKPOINT", "breakpoint"},
        {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT", "misaligned data"},
        {0xE06D7363u, "C++ exception", "an exception of Visual C++ code nothing caught"},
    };
    // The text needs 11 bytes: "0x", eight digits and the NUL. The cast makes the argument match
    // %lX where unsigned long is wider than 32 bits.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    for (const Name& n : names) {
        if (n.code == code) {
            return std::string(n.name) + " (" + n.meaning + ", " + hex + ")";
        }
    }
    // A code without an entry keeps its number, as in "exception 0xC0000001".
    return std::string("exception ") + hex;
}

// The cell does not exist before start() or when mapping it failed; both read as no event yet.
std::int64_t ChildProcess::currentEvent() const {
    return progress_ != nullptr ? progress_->event.load(std::memory_order_acquire) : -1;
}

// Needs a started child, since it reads the cell unconditionally. Progress is timed when a call
// notices a changed index, not when the child marked it, so the event limit is only as fine as the
// polling. With limits of 10 s and 60 s, a child that marks an event every 9 s never stalls but is
// stopped at 60 s with stalled still false.
bool ChildProcess::pastTimeLimit() {
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t event = progress_->event.load(std::memory_order_acquire);
    if (event != lastEvent_) {
        lastEvent_ = event;
        lastProgress_ = now;
    }
    // The event limit is tested first, so a child past both limits is reported as stalled.
    if (now - lastProgress_ >= eventLimit_) {
        outcome_.stalled = true;
        return true;
    }
    return now - started_ >= totalLimit_;
}

ChildOutcome runInChild(const ChildWork& work, std::chrono::milliseconds eventLimit,
                        std::chrono::milliseconds totalLimit) {
    ChildProcess child;
    // On failure the outcome still has its initial end, NotStarted, and carries the error.
    if (!child.start(work, eventLimit, totalLimit)) {
        return child.outcome();
    }
    while (!child.step()) {
        // The wait is capped at 20 ms so that step() keeps emptying the pipes and checking the
        // limits while the child runs.
        waitForChildren({&child}, 20);
    }
    return child.outcome();
}

} // namespace panelhost::validate
