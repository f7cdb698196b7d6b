/*
 * Forks a child to run a given body and watches it from the parent until it ends or exceeds a
 * limit. Three channels connect the two: a pipe for results, a pipe for standard output and error
 * together, and a shared memory cell in which the child marks the event it is at. The parent's
 * loop looks for the child's end, then at the limits, then empties the pipes. After the loop it
 * kills the process group, reaps the child, reads what is left and only then fills in the outcome.
 */
#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace panelhost::validate {
namespace {

constexpr std::size_t outputLimit = 32 * 1024;

// Keeps the last outputLimit bytes, cut at a line start where possible.
void appendTail(std::string& out, const char* data, std::size_t n) {
    out.append(data, n);
    // Cutting waits until twice the limit is reached, so that a chatty child does not cause a copy
    // on every read. At 70000 bytes the cut falls at 37232; a newline at 37300 moves it to 37301.
    // Without a newline in the next 1024 bytes the cut stays inside a line.
    if (out.size() > 2 * outputLimit) {
        std::size_t cut = out.size() - outputLimit;
        const std::size_t nl = out.find('\n', cut);
        if (nl != std::string::npos && nl - cut < 1024) {
            cut = nl + 1;
        }
        out = "[...]\n" + out.substr(cut);
    }
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string& into, bool tailOnly) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (tailOnly) {
                appendTail(into, buffer, static_cast<std::size_t>(n));
            } else {
                into.append(buffer, static_cast<std::size_t>(n));
            }
            continue;
        }
        // Zero bytes means that every write end is closed, including those inherited by processes
        // the child started.
        if (n == 0) {
            return false;
        }
        // An empty non-blocking pipe gives EAGAIN: it is still open and worth polling again.
        // Errors other than these count as the end of the stream.
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Owns both descriptors. A closed end becomes -1, so the destructor cannot close a number that has
// since been given to something else.
struct Pipe {
    int fd[2] = {-1, -1};
    bool open() { return ::pipe(fd) == 0; }
    void closeEnd(int i) {
        if (fd[i] >= 0) {
            ::close(fd[i]);
            fd[i] = -1;
        }
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
};

} // namespace

void ChildProgress::mark(std::int64_t index, const std::string& description) {
    // Keeps at most 239 bytes, leaving room for the NUL.
    const std::size_t n = std::min(description.size(), sizeof what - 1);
    std::memcpy(what, description.data(), n);
    what[n] = '\0';
    // The index is stored last, with release order: a parent that loads it with acquire order also
    // sees the text written before it.
    event.store(index, std::memory_order_release);
}

std::string ChildProgress::description() const {
    // The length is bounded by the array, so a child killed halfway through writing the text
    // cannot lead the parent past its end.
    return std::string(what, ::strnlen(what, sizeof what));
}

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // An error other than an interruption ends the writing without a report; the rest of the
        // text is dropped.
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
    static const Name names[] = {
        {SIGSEGV, "SIGSEGV", "segmentation fault"},
        {SIGABRT, "SIGABRT", "abort"},
        {SIGBUS, "SIGBUS", "bus error"},
        {SIGFPE, "SIGFPE", "arithmetic error"},
        {SIGILL, "SIGILL", "illegal instruction"},
        {SIGTRAP, "SIGTRAP", "trap"},
        {SIGKILL, "SIGKILL", "killed"},
        {SIGTERM, "SIGTERM", "terminated"},
        {SIGPIPE, "SIGPIPE", "broken pipe"},
        {SIGALRM, "SIGALRM", "alarm"},
        {SIGSYS, "SIGSYS", "bad system call"},
        {SIGXCPU, "SIGXCPU", "CPU time limit"},
        {SIGHUP, "SIGHUP", "hangup"},
        {SIGINT, "SIGINT", "interrupt"},
        {SIGQUIT, "SIGQUIT", "quit"},
        {SIGUSR1, "SIGUSR1", "user signal 1"},
        {SIGUSR2, "SIGUSR2", "user signal 2"},
    };
    for (const Name& n : names) {
        if (n.number == signal) {
            return std::string(n.name) + " (" + n.meaning + ")";
        }
    }
    // A number outside the table is given as it is, such as "signal 64".
    return "signal " + std::to_string(signal);
}

ChildOutcome runInChild(const std::function<void(int, ChildProgress&)>& body,
                        std::chrono::milliseconds eventLimit,
                        std::chrono::milliseconds totalLimit) {
    ChildOutcome outcome;
    // The mapping has to be shared and made before the fork. In ordinary memory the child would
    // mark its own copy and the parent would see no progress.
    void* shared = ::mmap(nullptr, sizeof(ChildProgress), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        outcome.error = std::string("cannot map shared memory: ") + std::strerror(errno);
        return outcome;
    }
    auto* progress = new (shared) ChildProgress();
    // Releases the mapping on every return from here on.
    struct Unmap {
        void* p;
        ~Unmap() { ::munmap(p, sizeof(ChildProgress)); }
    } unmap{shared};

    Pipe results;
    Pipe output;
    if (!results.open() || !output.open()) {
        outcome.error = std::string("cannot open a pipe: ") + std::strerror(errno);
        return outcome;
    }

    const auto started = std::chrono::steady_clock::now();
    // Text still buffered here would be copied into the child by the fork and written out by both
    // processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.error = std::string("cannot fork: ") + std::strerror(errno);
        return outcome;
    }
    if (pid == 0) {
        // The child: its own process group, so that whatever it starts goes with it.
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        // A crash is a finding, not a core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::close(devNull);
        }
        ::dup2(output.fd[1], STDOUT_FILENO);
        ::dup2(output.fd[1], STDERR_FILENO);
        results.closeEnd(0);
        output.closeEnd(0);
        // Descriptors 1 and 2 now hold the pipe's write end, so this extra one can go.
        output.closeEnd(1);
        body(results.fd[1], *progress);
        // _exit does not flush the C streams, so what the body printed would be lost without this.
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::setpgid(pid, pid); // both sides set it, whichever runs first
    // While the parent holds a write end itself, its reads can never reach the end of the stream.
    results.closeEnd(1);
    output.closeEnd(1);
    ::fcntl(results.fd[0], F_SETFL, O_NONBLOCK);
    ::fcntl(output.fd[0], F_SETFL, O_NONBLOCK);

    const auto deadline = started + totalLimit;
    bool resultsOpen = true;
    bool outputOpen = true;
    bool timedOut = false;
    std::int64_t lastEvent = progress->event.load(std::memory_order_acquire);
    // The time before the first mark counts against the event limit too, so a child that hangs
    // before marking anything is also stopped.
    auto lastProgress = started;
    for (;;) {
        // Seen ended but not yet reaped: the group id cannot be reused while the zombie holds it.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        const std::int64_t event = progress->event.load(std::memory_order_acquire);
        // Only a changed index counts as progress. With a limit of 10 s, an event first seen at 3
        // s and still current at 13 s is a stall.
        if (event != lastEvent) {
            lastEvent = event;
            lastProgress = now;
        }
        if (now - lastProgress >= eventLimit) {
            timedOut = true;
            outcome.stalled = true;
            break;
        }
        // Catches a child that keeps marking new events but takes too long as a whole.
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        // A pipe at its end is left out, since poll would report it at once every time and the
        // loop would spin.
        if (resultsOpen) {
            fds[n++] = {results.fd[0], POLLIN, 0};
        }
        if (outputOpen) {
            fds[n++] = {output.fd[0], POLLIN, 0};
        }
        // Short waits: the child may end while something it started still holds the pipes.
        const int wait = 20;
        if (n > 0) {
            ::poll(fds, n, wait);
        } else {
            ::usleep(static_cast<useconds_t>(wait) * 1000);
        }
        if (resultsOpen) {
            resultsOpen = drain(results.fd[0], outcome.results, false);
        }
        if (outputOpen) {
            outputOpen = drain(output.fd[0], outcome.output, true);
        }
    }
    // The child's group: the child itself at the timeout, and whatever it left behind.
    ::kill(-pid, SIGKILL);
    int status = 0;
    // The waitid above left the child unreaped; this collects its status, trying again when a
    // signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Picks up what was written between the last read in the loop and the child's end.
    drain(results.fd[0], outcome.results, false);
    drain(output.fd[0], outcome.output, true);

    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    outcome.event = progress->event.load(std::memory_order_acquire);
    outcome.eventWhat = progress->description();
    // Asked before the status, because a child killed for its time also shows as ended by SIGKILL.
    if (timedOut) {
        outcome.end = ChildOutcome::End::TimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome.end = ChildOutcome::End::Signalled;
        outcome.signal = WTERMSIG(status);
    } else {
        outcome.end = ChildOutcome::End::Exited;
        outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    progress->~ChildProgress();
    return outcome;
}

} // namespace panelhost::validate
