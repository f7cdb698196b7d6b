// Runs a piece of work in a child process of its own, so that a crash, an abort or a hang of
// the code under test ends that child and not the caller.
//
// POSIX: the child is a fork that runs a body given as a function. Windows has no fork: the
// child is this program started again with arguments that name the work (the program sees
// them and calls ChildChannel::attach), connected to the parent by inherited pipes and a
// shared progress cell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panelhost::validate {

// Shared between parent and child: the child marks each event before it delivers it, so that
// the parent can say where a child that died was. On Windows the child also records here the
// structured exception or the signal it dies of.
struct ChildProgress {
    std::atomic<std::int64_t> event{-1};
    char what[240] = {};
    std::atomic<std::uint32_t> exceptionCode{0};
    std::atomic<std::uint64_t> exceptionAddress{0};
    std::atomic<int> signal{0};
    char exceptionModule[64] = {}; // the file name of the module the exception came from

    void mark(std::int64_t index, const std::string& description);
    std::string description() const; // what, up to its NUL
};

struct ChildOutcome {
    enum class End {
        Exited,     // the child ended by itself; see exitStatus
        Signalled,  // killed by a signal it did not ask for (an abort on Windows); see signal
        Exception,  // Windows: ended by a structured exception; see exceptionCode
        TimedOut,   // one event ran past the event limit, or the whole past the total; killed
        NotStarted, // the child could not be started; see error
    };
    End end = End::NotStarted;
    int exitStatus = 0;
    int signal = 0;
    std::uint32_t exceptionCode = 0;
    std::uint64_t exceptionAddress = 0;
    std::string exceptionModule; // with the address's offset in it: "Vantrel.dll+0x172f"
    double seconds = 0;
    std::string results;     // everything the child wrote to its result channel
    std::string output;      // the child's standard output and error, the last part if long
    std::int64_t event = -1; // the last event the child marked, -1 for none
    std::string eventWhat;
    bool stalled = false; // TimedOut: one event ran too long (else the whole child did)
    std::string error;
};

#if defined(_WIN32)
// The arguments after the program's name that make a started copy of this program do the work.
using ChildWork = std::vector<std::string>;
#else
// What the forked child runs: it writes its results to resultFd.
using ChildWork = std::function<void(int resultFd, ChildProgress& progress)>;
#endif

// One child at a time. The parent collects the child's results and output until it ends. It
// kills the child (and whatever it started) when the marked event stays the same for
// eventLimit, or when the child runs longer than totalLimit.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False, with the outcome's error set, when the child could not be started.
    bool start(const ChildWork& work, std::chrono::milliseconds eventLimit,
               std::chrono::milliseconds totalLimit);
    // Reads what there is and checks the limits; true once the child has ended and been reaped.
    bool step();
    const ChildOutcome& outcome() const { return outcome_; }
    // The event the child marked last, -1 before the first (for a display of progress).
    std::int64_t currentEvent() const;

private:
    friend void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds);
    void finish(bool timedOut);
    // Follows the child's progress; true when it has run past a limit (stalled tells which).
    bool pastTimeLimit();

    ChildOutcome outcome_;
    ChildProgress* progress_ = nullptr;
    bool done_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastProgress_;
    std::int64_t lastEvent_ = -1;
    std::chrono::milliseconds eventLimit_{0};
    std::chrono::milliseconds totalLimit_{0};
#if defined(_WIN32)
    void* process_ = nullptr; // HANDLEs
    void* job_ = nullptr;
    void* mapping_ = nullptr;
    void* results_ = nullptr;
    void* output_ = nullptr;
#else
    int results_ = -1;
    int output_ = -1;
    int pid_ = -1;
#endif
};

// Waits up to the time for any of the children to have something to read or to end.
void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds);

// Runs one child to its end.
ChildOutcome runInChild(const ChildWork& work, std::chrono::milliseconds eventLimit,
                        std::chrono::milliseconds totalLimit);

#if defined(_WIN32)
// The child's end of the connection, in a started copy of the program.
struct ChildChannel {
    int resultFd = -1;
    ChildProgress* progress = nullptr;

    // Takes the connection arguments that start() put at the end of argv, and from then on
    // records a structured exception or an abort in the progress cell and ends the process at
    // once, so that no debugger or dialog holds it. False, with a message, when they are not
    // there or not valid.
    static bool attach(std::vector<std::string>& arguments, ChildChannel& channel,
                       std::string& error);
};
#endif

// "EXCEPTION_ACCESS_VIOLATION (access violation, 0xC0000005)" and the like: the code of a
// structured exception that ended a Windows child.
std::string exceptionName(std::uint32_t code);

// Appends to a child's output, keeping the last 32 KiB or so, cut at a line start.
void appendTail(std::string& out, const char* data, std::size_t n);

// "SIGSEGV (segmentation fault)" and the like.
std::string signalName(int signal);

// Writes all of text to fd, retrying short writes.
void writeAll(int fd, const std::string& text);

} // namespace panelhost::validate
