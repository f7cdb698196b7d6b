// The Windows runner: each child is this program started again (CreateProcess) with the work's
// arguments and two more that name the inherited ends of its connection: a pipe for its
// results and a file mapping for its progress. Its standard output and error go to a third
// pipe. A job object holds the child and whatever it starts, so that a time limit ends all of
// them. The child records a structured exception or an abort in its progress cell and ends at
// once with the exception code, so that neither a debugger nor an error dialog holds it.
#include "runner/child_process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace panelhost::validate {
namespace {

// start() writes these names and attach() looks for them, each followed by a handle, as the last
// four arguments.
constexpr const char* resultsArgument = "--child-results";
constexpr const char* progressArgument = "--child-progress";

// Reads the calling thread's last error, so it belongs directly after the call that failed, before
// another API call can replace the value.
std::string windowsError(const char* what) {
    return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

// One argument as the C runtime's command line parser reads it back.
std::string quoteArgument(const std::string& argument) {
    // An empty argument has to be quoted, or it would vanish from the command line and shift those
    // after it.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    // Backslashes are held back until the next character is known, because they are special only
    // before a quote. For x\"y the one held backslash becomes three before the quote; in a\b it
    // stays single.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

// An inherited handle has the same value in the child, so its decimal number is enough for
// attach() to rebuild it.
std::string handleText(HANDLE handle) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// Reads what the pipe holds without blocking; false at its end.
bool drain(HANDLE pipe, std::string& into, bool tailOnly) {
    for (;;) {
        DWORD available = 0;
        // ReadFile on an empty pipe would block the parent and stop its time checks, so the
        // available byte count is asked for first.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return false; // broken: every writer has gone
        }
        if (available == 0) {
            return true;
        }
        char buffer[8192];
        DWORD n = 0;
        // Asks for no more than is already there. With 20000 bytes waiting, the rounds read 8192,
        // 8192 and 3616 bytes, and the next peek finds none.
        const DWORD want = available < sizeof buffer ? available : DWORD{sizeof buffer};
        if (!ReadFile(pipe, buffer, want, &n, nullptr) || n == 0) {
            return false;
        }
        if (tailOnly) {
            appendTail(into, buffer, n);
        } else {
            into.append(buffer, n);
        }
    }
}

// Clears the caller's variable as well, so a second call does nothing and the other methods can
// take null as closed.
void closeHandle(void*& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

// Both ends of an anonymous pipe; the child's end inheritable, the parent's not.
struct Pipe {
    // The destructor closes whatever is still set, which covers the early returns of start(). Code
    // that takes an end over must set it to null here.
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    bool open() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read, &write, &inherit, 64 * 1024)) {
            return false;
        }
        // CreatePipe gives both ends the same attributes, so the parent's end is made
        // non-inheritable afterwards. Otherwise the child would hold a read end of its own pipe.
        return SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != 0;
    }
    ~Pipe() {
        if (read != nullptr) {
            CloseHandle(read);
        }
        if (write != nullptr) {
            CloseHandle(write);
        }
    }
};

// The child's progress cell, for the handlers below.
ChildProgress* childProgress = nullptr;

// Runs inside the failing process, so it works with stack buffers and the shared cell and builds
// no strings on the heap. What it stores outlives the process because the parent has the same
// memory mapped.
LONG WINAPI diedOfException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
    // Without a record a nonzero code is still stored, since finish() takes zero to mean that no
    // exception was recorded.
    const DWORD code = record != nullptr ? record->ExceptionCode : 0xC0000001u;
    if (childProgress != nullptr) {
        const void* address = record != nullptr ? record->ExceptionAddress : nullptr;
        HMODULE module = nullptr;
        char file[MAX_PATH];
        // With these flags the name parameter is an address inside the module, and the module's
        // reference count is left alone, so nothing has to be released.
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(address), &module) &&
            GetModuleFileNameA(module, file, sizeof file) != 0) {
            // Ends up just after the last separator of either kind: C:\a\b.dll gives b.dll.
            const char* base = file;
            for (const char* c = file; *c != 0; ++c) {
                base = *c == '\\' || *c == '/' ? c + 1 : base;
            }
            char* out = childProgress->exceptionModule;
            // Of the 64 bytes, 24 are kept for the offset, so a file name is cut at 40 characters
            // and the offset always fits.
            const std::size_t room = sizeof childProgress->exceptionModule - 24;
            std::size_t n = 0;
            for (; base[n] != 0 && n < room; ++n) {
                out[n] = base[n];
            }
            // A module handle is the module's load address, so the difference does not depend on
            // where it was loaded. An address of 0x18000172f in a module at 0x180000000 gives
            // +0x172f.
            std::snprintf(out + n, 24, "+0x%lx",
                          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address) -
                                                     reinterpret_cast<std::uintptr_t>(module)));
        }
        childProgress->exceptionAddress.store(reinterpret_cast<std::uintptr_t>(address));
        childProgress->exceptionCode.store(code);
    }
    // Ends the process without exit handlers or destructors, which could fail again in a damaged
    // process. The exit code repeats the exception code.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The parent recognises an abort by the signal in the cell, not by exit code 3, so a child that
// exits with 3 by itself still counts as Exited.
void diedOfAbort(int signal) {
    if (childProgress != nullptr) {
        childProgress->signal.store(signal);
    }
    TerminateProcess(GetCurrentProcess(), 3);
}

} // namespace

bool ChildChannel::attach(std::vector<std::string>& arguments, ChildChannel& channel,
                          std::string& error) {
    const std::size_t n = arguments.size();
    // The count is tested first because n - 4 would wrap around for a shorter list. With five
    // arguments the names must be at positions 1 and 3 and the handles at 2 and 4.
    if (n < 4 || arguments[n - 4] != resultsArgument || arguments[n - 2] != progressArgument) {
        error = "started without its connection to the parent";
        return false;
    }
    HANDLE results = nullptr;
    HANDLE mapping = nullptr;
    // std::stoull throws for text that is not a number and for one out of range; both become an
    // ordinary failure here.
    try {
        results =
            reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(arguments[n - 3])));
        mapping =
            reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(arguments[n - 1])));
    } catch (const std::exception&) {
        error = "the connection to the parent is not a pair of handles";
        return false;
    }
    // The program's own parsing then sees just the work's arguments. They are left untouched when
    // one of the checks above fails.
    arguments.resize(n - 4);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildProgress));
    if (view == nullptr) {
        error = windowsError("mapping the progress cell");
        return false;
    }
    // The parent constructed the object before it started this process, so the view is used as it
    // is and not constructed again.
    channel.progress = static_cast<ChildProgress*>(view);
    // The descriptor takes over the handle, so closing the descriptor closes the pipe end too.
    channel.resultFd =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(results), _O_WRONLY | _O_BINARY);
    if (channel.resultFd < 0) {
        error = "the result pipe cannot be opened";
        return false;
    }
    // Set before the handlers are installed, so that they find the cell from their first call.
    childProgress = channel.progress;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(diedOfException);
    // abort() raises a signal and not a structured exception, so the exception filter alone would
    // not record it.
    std::signal(SIGABRT, diedOfAbort);
    return true;
}

ChildProcess::~ChildProcess() {
    // Reached with a running child only when its owner gives it up before step() returned true.
    // After a failed start or a finished run there is nothing to kill.
    if (process_ != nullptr && !done_) {
        if (job_ != nullptr) {
            TerminateJobObject(job_, 1);
        }
        TerminateProcess(process_, 1);
        // Termination is asynchronous, so this gives the child time to go, but at most 5 s so that
        // the destructor cannot hang.
        WaitForSingleObject(process_, 5000);
    }
    closeHandle(process_);
    // Closing the job's last handle also ends any processes still in it, by the limit set in
    // start().
    closeHandle(job_);
    closeHandle(results_);
    closeHandle(output_);
    if (progress_ != nullptr) {
        progress_->~ChildProgress();
        UnmapViewOfFile(progress_);
    }
    closeHandle(mapping_);
}

bool ChildProcess::start(const ChildWork& work, std::chrono::milliseconds eventLimit,
                         std::chrono::milliseconds totalLimit) {
    eventLimit_ = eventLimit;
    totalLimit_ = totalLimit;
    // Setting done_ makes a later step() return true at once and keeps the destructor from killing
    // anything. Handles already stored in members are released by the destructor.
    auto fail = [this](std::string why) {
        outcome_.error = std::move(why);
        done_ = true;
        return false;
    };

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file, not by a file on disk. The
    // handle is inheritable because the child maps the same object through it.
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                  sizeof(ChildProgress), nullptr);
    if (mapping_ == nullptr) {
        return fail(windowsError("creating the progress cell"));
    }
    void* view = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildProgress));
    if (view == nullptr) {
        return fail(windowsError("mapping the progress cell"));
    }
    // Constructed before the child exists, so that the child finds event -1 and no recorded
    // exception or signal.
    progress_ = new (view) ChildProgress();

    Pipe results;
    Pipe output;
    if (!results.open() || !output.open()) {
        return fail(windowsError("opening a pipe"));
    }

    char program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    // A path that does not fit is cut and its length reported as the buffer's size, so equality
    // counts as failure as well.
    if (length == 0 || length >= sizeof program) {
        return fail(windowsError("finding this program's file"));
    }
    std::string commandLine = quoteArgument(program);
    for (const std::string& argument : work) {
        commandLine += " " + quoteArgument(argument);
    }
    // These go last because attach() finds them by counting from the end, whatever the work's own
    // arguments are.
    commandLine += std::string(" ") + resultsArgument + " " + handleText(results.write) + " " +
                   progressArgument + " " + handleText(mapping_);

    // A child that reads its standard input gets end of file at once instead of waiting on the
    // parent's console.
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output.write;
    startup.hStdError = output.write;
    PROCESS_INFORMATION info{};
    // The command line parameter is not const, so it gets a writable copy with its own NUL.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');

    std::fflush(nullptr);
    // Taken before the process is created, so its start-up time counts towards both limits.
    started_ = std::chrono::steady_clock::now();
    lastProgress_ = started_;
    // Handle inheritance has to be on for the pipes and the mapping to reach the child. It starts
    // suspended so that it cannot start a process of its own before it is in the job.
    const BOOL created =
        CreateProcessA(program, line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!created) {
        return fail(windowsError("starting the check's process"));
    }
    process_ = info.hProcess;
    // Whatever the child starts ends with it; where jobs cannot be nested, the child alone.
    job_ = CreateJobObjectA(nullptr, nullptr);
    if (job_ != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // The job's processes are ended when its last handle closes, which also happens if the
        // parent itself dies.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        if (!AssignProcessToJobObject(job_, process_)) {
            // The job becomes null, and the later kills then fall back to the process alone.
            closeHandle(job_);
        }
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    // The child holds the write ends now; the parent's copies would keep the pipes open.
    CloseHandle(results.write);
    // Cleared so that the Pipe destructor does not close the same handle again; the read ends
    // below pass to the members in the same way.
    results.write = nullptr;
    CloseHandle(output.write);
    output.write = nullptr;
    results_ = results.read;
    results.read = nullptr;
    output_ = output.read;
    output.read = nullptr;
    // The child is already running and may have marked an event. Whichever value is read here, its
    // time counts from started_.
    lastEvent_ = progress_->event.load(std::memory_order_acquire);
    return true;
}

bool ChildProcess::step() {
    if (done_) {
        return true;
    }
    // Reading comes first in each round, because a child that fills a pipe blocks until the parent
    // empties it. A closed pipe is no proof that the child has ended; only the process handle
    // tells that.
    if (results_ != nullptr && !drain(results_, outcome_.results, false)) {
        closeHandle(results_);
    }
    if (output_ != nullptr && !drain(output_, outcome_.output, true)) {
        closeHandle(output_);
    }
    // A zero timeout just asks for the state. It is asked before the limits are, so a child that
    // has ended in time is not reported as timed out because the parent looked late.
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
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
    if (timedOut) {
        if (job_ != nullptr) {
            TerminateJobObject(job_, 1);
        }
        TerminateProcess(process_, 1);
    }
    // The exit code is final only once the process has ended. On both paths it has ended already
    // or was just told to.
    WaitForSingleObject(process_, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    // What the child left behind goes with it.
    if (job_ != nullptr) {
        TerminateJobObject(job_, 1);
    }
    done_ = true;
    // Bytes written after the last step() are still in the pipe although the writer is gone, so
    // both pipes are read once more.
    if (results_ != nullptr) {
        drain(results_, outcome_.results, false);
    }
    if (output_ != nullptr) {
        drain(output_, outcome_.output, true);
    }
    outcome_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    outcome_.event = progress_->event.load(std::memory_order_acquire);
    outcome_.eventWhat = progress_->description();
    const std::uint32_t exception = progress_->exceptionCode.load();
    const int signal = progress_->signal.load();
    // The timeout is tested first because the exit code then comes from the parent's own kill and
    // says nothing about the child.
    if (timedOut) {
        // The two top bits mark an error status: 0xC0000005 passes the mask, while 3 does not.
        // 0x80000003 has only one of them, so a breakpoint is recognised through the recorded code
        // alone.
        outcome_.end = ChildOutcome::End::TimedOut;
    } else if (exception != 0 || (status & 0xC0000000u) == 0xC0000000u) {
        // Recorded by the child's handler, or an exception that ended it before it could.
        outcome_.end = ChildOutcome::End::Exception;
        outcome_.exceptionCode = exception != 0 ? exception : status;
        outcome_.exceptionAddress = progress_->exceptionAddress.load();
        // The length is bounded by the array, so a name without a NUL cannot run into other
        // memory.
        outcome_.exceptionModule =
            std::string(progress_->exceptionModule,
                        strnlen(progress_->exceptionModule, sizeof progress_->exceptionModule));
    } else if (signal != 0) {
        outcome_.end = ChildOutcome::End::Signalled;
        outcome_.signal = signal;
    } else {
        outcome_.end = ChildOutcome::End::Exited;
        outcome_.exitStatus = static_cast<int>(status);
    }
}

void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds) {
    // Pipes cannot be waited on with processes; a child's end wakes the wait, new data waits
    // for the next short round.
    std::vector<HANDLE> processes;
    for (const ChildProcess* child : children) {
        // The wait function accepts at most MAXIMUM_WAIT_OBJECTS handles. The end of a child
        // beyond that number does not wake the wait and is noticed at the caller's next step().
        if (!child->done_ && child->process_ != nullptr &&
            processes.size() < MAXIMUM_WAIT_OBJECTS) {
            processes.push_back(child->process_);
        }
    }
    // Waiting on zero handles is an error that returns at once, so sleeping keeps a caller's loop
    // from spinning.
    if (processes.empty()) {
        Sleep(static_cast<DWORD>(milliseconds));
        return;
    }
    // FALSE means that any one process ending is enough. Which one it was is not passed on, so the
    // caller steps its children to find out.
    WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), FALSE,
                           static_cast<DWORD>(milliseconds));
}

} // namespace panelhost::validate
