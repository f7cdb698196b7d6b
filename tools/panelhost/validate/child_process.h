// Runs a piece of work in a child process of its own, so that a crash, an abort or a hang of
// the code under test ends that child and not the caller. POSIX only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panelhost::validate {

// Shared between parent and child: the child marks each event before it delivers it, so that
// the parent can say where a child that died was.
struct ChildProgress {
    std::atomic<std::int64_t> event{-1};
    char what[240] = {};

    void mark(std::int64_t index, const std::string& description);
    std::string description() const; // what, up to its NUL
};

struct ChildOutcome {
    enum class End {
        Exited,     // the child ended by itself; see exitStatus
        Signalled,  // killed by a signal it did not ask for; see signal
        TimedOut,   // one event ran past the event limit, or the whole past the total; killed
        NotStarted, // fork or pipe failed; see error
    };
    End end = End::NotStarted;
    int exitStatus = 0;
    int signal = 0;
    double seconds = 0;
    std::string results;     // everything the child wrote to its result channel
    std::string output;      // the child's standard output and error, the last part if long
    std::int64_t event = -1; // the last event the child marked, -1 for none
    std::string eventWhat;
    bool stalled = false; // TimedOut: one event ran too long (else the whole child did)
    std::string error;
};

using ChildBody = std::function<void(int resultFd, ChildProgress& progress)>;

// One child at a time: forks; the child runs body with the write end of the result channel and
// the shared progress cell, then ends with _exit(0) (no static destructors of the code under
// test run). The parent collects the child's results and output until it ends. It kills the
// child (and its process group) when the marked event stays the same for eventLimit, or when
// the child runs longer than totalLimit.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False, with the outcome's error set, when the child could not be started.
    bool start(const ChildBody& body, std::chrono::milliseconds eventLimit,
               std::chrono::milliseconds totalLimit);
    // Descriptors to wait on (at most two; -1 for none).
    void pollFds(int fds[2]) const;
    // Reads what there is and checks the limits; true once the child has ended and been reaped.
    bool step();
    const ChildOutcome& outcome() const { return outcome_; }

private:
    void finish(bool timedOut);

    ChildOutcome outcome_;
    ChildProgress* progress_ = nullptr;
    int results_ = -1;
    int output_ = -1;
    int pid_ = -1;
    bool done_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastProgress_;
    std::int64_t lastEvent_ = -1;
    std::chrono::milliseconds eventLimit_{0};
    std::chrono::milliseconds totalLimit_{0};
};

// Waits up to the time for any of the children to have something to read.
void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds);

// Runs one child to its end.
ChildOutcome runInChild(const ChildBody& body, std::chrono::milliseconds eventLimit,
                        std::chrono::milliseconds totalLimit);

// "SIGSEGV (segmentation fault)" and the like.
std::string signalName(int signal);

// Writes all of text to fd, retrying short writes.
void writeAll(int fd, const std::string& text);

} // namespace panelhost::validate
