// The POSIX runner: each child is a fork in a process group of its own, with a pipe for its
// results, one for its output and a shared anonymous mapping for its progress.
#include "runner/child_process.h"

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
        if (n == 0) {
            return false;
        }
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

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

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !done_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (results_ >= 0) {
        ::close(results_);
    }
    if (output_ >= 0) {
        ::close(output_);
    }
    if (progress_ != nullptr) {
        progress_->~ChildProgress();
        ::munmap(progress_, sizeof(ChildProgress));
    }
}

bool ChildProcess::start(const ChildWork& body, std::chrono::milliseconds eventLimit,
                         std::chrono::milliseconds totalLimit) {
    eventLimit_ = eventLimit;
    totalLimit_ = totalLimit;
    void* shared = ::mmap(nullptr, sizeof(ChildProgress), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        outcome_.error = std::string("cannot map shared memory: ") + std::strerror(errno);
        done_ = true;
        return false;
    }
    progress_ = new (shared) ChildProgress();

    Pipe results;
    Pipe output;
    if (!results.open() || !output.open()) {
        outcome_.error = std::string("cannot open a pipe: ") + std::strerror(errno);
        done_ = true;
        return false;
    }
    // The parent's ends stay out of later children.
    ::fcntl(results.fd[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(output.fd[0], F_SETFD, FD_CLOEXEC);

    started_ = std::chrono::steady_clock::now();
    lastProgress_ = started_;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome_.error = std::string("cannot fork: ") + std::strerror(errno);
        done_ = true;
        return false;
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
        output.closeEnd(1);
        body(results.fd[1], *progress_);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::setpgid(pid, pid); // both sides set it, whichever runs first
    pid_ = pid;
    results.closeEnd(1);
    output.closeEnd(1);
    results_ = results.fd[0];
    output_ = output.fd[0];
    results.fd[0] = -1;
    output.fd[0] = -1;
    ::fcntl(results_, F_SETFL, O_NONBLOCK);
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    lastEvent_ = progress_->event.load(std::memory_order_acquire);
    return true;
}

bool ChildProcess::step() {
    if (done_) {
        return true;
    }
    if (results_ >= 0 && !drain(results_, outcome_.results, false)) {
        ::close(results_);
        results_ = -1;
    }
    if (output_ >= 0 && !drain(output_, outcome_.output, true)) {
        ::close(output_);
        output_ = -1;
    }
    // Seen ended but not yet reaped: the group id cannot be reused while the zombie holds it.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
        finish(false);
        return true;
    }
    if (pastTimeLimit()) {
        finish(true);
        return true;
    }
    return false;
}

void ChildProcess::finish(bool timedOut) {
    // The child's group: the child itself at the timeout, and whatever it left behind.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    done_ = true;
    if (results_ >= 0) {
        drain(results_, outcome_.results, false);
    }
    if (output_ >= 0) {
        drain(output_, outcome_.output, true);
    }
    outcome_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    outcome_.event = progress_->event.load(std::memory_order_acquire);
    outcome_.eventWhat = progress_->description();
    if (timedOut) {
        outcome_.end = ChildOutcome::End::TimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome_.end = ChildOutcome::End::Signalled;
        outcome_.signal = WTERMSIG(status);
    } else {
        outcome_.end = ChildOutcome::End::Exited;
        outcome_.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds) {
    std::vector<pollfd> fds;
    for (const ChildProcess* child : children) {
        for (int fd : {child->results_, child->output_}) {
            if (!child->done_ && fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
            }
        }
    }
    // Short waits: a child may end while something it started still holds its pipes.
    if (fds.empty()) {
        ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
    } else {
        ::poll(fds.data(), fds.size(), milliseconds);
    }
}

} // namespace panelhost::validate
